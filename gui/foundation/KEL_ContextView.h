#pragma once
// A view of the program's context: the same members as KEL_AppContext
// (params, product and user configuration, task manager, log, command mode),
// each borrowed, none owned. It is made implicitly from a KEL_AppContext, so a
// caller holding the context passes it as it is; a dialog that edits a copy
// of the user configuration hands its pages the same view with that copy in
// place of the live one (WithConfigUser). Callers without a full context
// (result windows holding two pointers, tests) build one from the two
// configurations; the members they do not give are null, command mode off.
//
// A view is small and copied by value. Whoever makes it keeps the objects it
// points to alive for as long as the view and its copies are used.

class KEL_AppContext;
class KEL_ConfigObj;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_QuorLog;
class KEL_TaskManager;

class KEL_ContextView {
 public:
  // Every member of `context`, command mode as it is now.
  KEL_ContextView(KEL_AppContext& context);  // implicit on purpose
  // The two configurations only (either may be null).
  KEL_ContextView(KEL_QuorConfig* config, KEL_QuorConfigUser* user) : m_config(config), m_user(user) {}

  KEL_ConfigObj* GetParams() const { return m_params; }
  KEL_QuorConfig* GetConfig() const { return m_config; }
  KEL_QuorConfigUser* GetConfigUser() const { return m_user; }
  KEL_TaskManager* GetTaskManager() const { return m_taskManager; }
  KEL_QuorLog* GetLog() const { return m_log; }
  int IsCommandMode() const { return m_commandMode; }

  // This view with the user configuration (or the product configuration)
  // replaced; every other member stays.
  KEL_ContextView WithConfigUser(KEL_QuorConfigUser* user) const {
    KEL_ContextView view = *this;
    view.m_user = user;
    return view;
  }
  KEL_ContextView WithConfig(KEL_QuorConfig* config) const {
    KEL_ContextView view = *this;
    view.m_config = config;
    return view;
  }

 private:
  KEL_ConfigObj* m_params = nullptr;
  KEL_QuorConfig* m_config = nullptr;
  KEL_QuorConfigUser* m_user = nullptr;
  KEL_TaskManager* m_taskManager = nullptr;
  KEL_QuorLog* m_log = nullptr;
  int m_commandMode = 0;
};
