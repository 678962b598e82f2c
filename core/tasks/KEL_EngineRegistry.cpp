/*
 * Maps task and command types to the engines that serve them. A registered descriptor gets an
 * entry in g_engines, and the slot tables hold that entry's index + 1 per type, so a lookup goes
 * from type to slot to entry. Registration checks the descriptor alone, then looks for clashes and
 * writes the tables under one hold of g_registryMutex, so a refused engine changes nothing. The
 * path and flag helpers at the end share none of this state.
 */
#include "core/tasks/KEL_EngineRegistry.h"

#include <strings.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "core/base/KEL_ProcessOptions.h"
#include "core/commands/KEL_CommandInfo.h"
#include "platform/process/KEL_Process.h"
#include "platform/report/KEL_Report.h"

namespace {

constexpr uint32_t kAllTaskTypes = (1u << KEL_ENGINE_TASK_TYPES) - 1;
constexpr uint32_t kAllCommandTypes = (1u << KEL_ENGINE_COMMAND_TYPES) - 1;

// The name is an owned copy, so the caller's string may go after registration. The text tables
// inside the descriptor stay the engine's own and are only pointed to.
struct Engine {
  std::string name;
  tagKEL_ENGINE_DESCRIPTOR descriptor;
};

std::mutex g_registryMutex;  // guards the tables below
// Registered engines; a type's slot names the index + 1 of its engine (0:
// none). Engines are never removed from the list, so the indexes hold.
std::array<Engine, 64> g_engines;
size_t g_engineCount = 0;
std::array<size_t, KEL_ENGINE_TASK_TYPES> g_taskEngine{};
std::array<size_t, KEL_ENGINE_COMMAND_TYPES> g_commandEngine{};
// The texts of the task types above the shipped ones (the engine's table).
std::array<const tagKEL_TASK_TYPE_TEXT*, KEL_ENGINE_TASK_TYPES> g_taskText{};

// Names are compared as text, but the text tables by address and size. Two tables with equal
// contents at different addresses make two engines, and the second clashes over the types of the
// first while that one is registered.
bool SameDescriptor(const Engine& engine, const tagKEL_ENGINE_DESCRIPTOR& d) {
  const tagKEL_ENGINE_DESCRIPTOR& e = engine.descriptor;
  return engine.name == d.name && e.taskTypes == d.taskTypes && e.commandTypes == d.commandTypes &&
         e.builder == d.builder && e.runner == d.runner &&
         e.operationFactory == d.operationFactory && e.changesFiles == d.changesFiles &&
         e.taskTypeTexts.data() == d.taskTypeTexts.data() &&
         e.taskTypeTexts.size() == d.taskTypeTexts.size() &&
         e.commandTypeTexts.data() == d.commandTypeTexts.data() &&
         e.commandTypeTexts.size() == d.commandTypeTexts.size();
}

// The text of `type` in a descriptor's table, or none.
template <class Text>
const Text* TextOf(std::span<const Text> texts, uint32_t type) {
  for (const Text& text : texts) {
    if (text.type == type) return &text;
  }
  return nullptr;
}

// 1 when each type of `types` above `shipped` has one named text and each
// text names one of `types` above `shipped`, once.
template <class Text>
bool TextsComplete(uint32_t types, uint32_t shipped, std::span<const Text> texts) {
  uint32_t described = 0;
  for (const Text& text : texts) {
    // The range test stands before the shift, since shifting a 32-bit word by 32 or more is
    // undefined.
    if (text.type < shipped || text.type >= 32 || !(types & KEL_ENGINE_TYPE(text.type))) return false;
    if (!text.name || !*text.name || (described & KEL_ENGINE_TYPE(text.type))) return false;
    described |= KEL_ENGINE_TYPE(text.type);
  }
  // With 18 shipped types and types 0x60000 (bits 17 and 18) the mask drops bits 0 to 17 and
  // leaves 0x40000, so exactly one text, for type 18, is needed.
  return described == (types & ~((1u << shipped) - 1));
}

bool Complete(const tagKEL_ENGINE_DESCRIPTOR& d) {
  if (!d.name || !*d.name) return false;
  if (d.taskTypes == 0 && d.commandTypes == 0) return false;
  if ((d.taskTypes & ~kAllTaskTypes) || (d.commandTypes & ~kAllCommandTypes)) return false;
  if (d.taskTypes && !d.builder) return false;
  if (d.commandTypes && (!d.runner || !d.operationFactory)) return false;
  return TextsComplete(d.taskTypes, KEL_SHIPPED_TASK_TYPES, d.taskTypeTexts) &&
         TextsComplete(d.commandTypes, KEL_SHIPPED_COMMAND_TYPES, d.commandTypeTexts);
}

// The engine serving a slot, or none.
const Engine* EngineAt(size_t slot) { return slot ? &g_engines[slot - 1] : nullptr; }

}  // namespace

int KEL_RegisterEngine(const tagKEL_ENGINE_DESCRIPTOR* engine) {
  if (!engine || !Complete(*engine)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_RegisterEngine: incomplete engine descriptor - %s",
               engine && engine->name ? engine->name : "");
    return 0;
  }
  // The clash is noted in locals, the name as a copy, so that the report can be made after the
  // mutex is released.
  const char* clashKind = nullptr;
  uint32_t clashType = 0;
  std::string clashName;
  {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    // The same engine again (or its entry after an unregistration) is reused.
    size_t index = g_engineCount;
    // No match leaves index at g_engineCount, the next free entry. A match gives the old entry, so
    // its slot number equals the one already in the tables and its own types do not count as
    // clashes below.
    for (size_t i = 0; i < g_engineCount; ++i) {
      if (SameDescriptor(g_engines[i], *engine)) index = i;
    }
    const size_t slot = index + 1;
    for (uint32_t t = 0; t < KEL_ENGINE_TASK_TYPES && !clashKind; ++t) {
      if ((engine->taskTypes & KEL_ENGINE_TYPE(t)) && g_taskEngine[t] && g_taskEngine[t] != slot) {
        clashKind = "task";
        clashType = t;
        clashName = EngineAt(g_taskEngine[t])->name;
      }
    }
    for (uint32_t t = 0; t < KEL_ENGINE_COMMAND_TYPES && !clashKind; ++t) {
      if ((engine->commandTypes & KEL_ENGINE_TYPE(t)) && g_commandEngine[t] &&
          g_commandEngine[t] != slot) {
        clashKind = "command";
        clashType = t;
        clashName = EngineAt(g_commandEngine[t])->name;
      }
    }
    // A name may belong to a known type or to an earlier entry of this same table. The inner loop
    // stops at the entry itself, so of two names that differ at most in case the later one is
    // refused. A name found under its own type passes, which lets an engine register again.
    for (const tagKEL_COMMAND_TYPE_TEXT& text : engine->commandTypeTexts) {
      if (clashKind) break;
      uint32_t named = KEL_CommandInfo::GetTypeOfName(text.name);
      for (const tagKEL_COMMAND_TYPE_TEXT& other : engine->commandTypeTexts) {
        if (&other == &text) break;
        if (::strcasecmp(other.name, text.name) == 0) named = other.type;
      }
      if (named != KEL_COMMAND_NONE && named != text.type) {
        clashKind = "name";
        clashType = named;
        clashName = text.name;
      }
    }
    // Only a new descriptor can get index 64, when the list is full; a reused entry still
    // registers.
    if (!clashKind && index == g_engines.size()) {
      clashKind = "engine";
      clashName = "a full registry";
    }
    if (!clashKind) {
      Engine& entry = g_engines[index];
      entry.name = engine->name;
      entry.descriptor = *engine;
      entry.descriptor.name = nullptr;  // the copy in entry.name is used
      if (index == g_engineCount) ++g_engineCount;
      for (uint32_t t = 0; t < KEL_ENGINE_TASK_TYPES; ++t) {
        if (!(engine->taskTypes & KEL_ENGINE_TYPE(t))) continue;
        g_taskEngine[t] = slot;
        g_taskText[t] = TextOf(engine->taskTypeTexts, t);
      }
      for (uint32_t t = 0; t < KEL_ENGINE_COMMAND_TYPES; ++t) {
        if (!(engine->commandTypes & KEL_ENGINE_TYPE(t))) continue;
        g_commandEngine[t] = slot;
        // This runs with g_registryMutex held, and that mutex is not recursive: a call from there
        // back into the registry would deadlock.
        KEL_SetCommandTypeEngine(t, engine->operationFactory, engine->changesFiles,
                                 TextOf(engine->commandTypeTexts, t));
      }
      return 1;
    }
  }
  if (std::string(clashKind) == "name") {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_RegisterEngine: command type name %s is already used by type %lu",
               clashName.c_str(), static_cast<unsigned long>(clashType));
  } else {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_RegisterEngine: %s type %lu is already served by %s",
               clashKind, static_cast<unsigned long>(clashType), clashName.c_str());
  }
  return 0;
}

// Goes by name alone: the other descriptor fields are not compared, so types registered under that
// name by a different descriptor are dropped too. The entry in g_engines stays and can be reused.
int KEL_UnregisterEngine(const tagKEL_ENGINE_DESCRIPTOR* engine) {
  if (!engine || !engine->name) return 0;
  std::lock_guard<std::mutex> lock(g_registryMutex);
  int removed = 0;
  auto drop = [&](size_t* slot) {
    if (*slot && EngineAt(*slot)->name == engine->name) {
      *slot = 0;
      removed = 1;
    }
  };
  for (uint32_t t = 0; t < KEL_ENGINE_TASK_TYPES; ++t) {
    drop(&g_taskEngine[t]);
    if (!g_taskEngine[t]) g_taskText[t] = nullptr;
  }
  for (uint32_t t = 0; t < KEL_ENGINE_COMMAND_TYPES; ++t) {
    // The slot's earlier value tells a type dropped just now from one that had no engine, so the
    // command store is cleared only for the former.
    const size_t before = g_commandEngine[t];
    drop(&g_commandEngine[t]);
    if (before && !g_commandEngine[t]) KEL_ClearCommandTypeEngine(t);
  }
  return removed;
}

// The mutex is held only while the pointer is read; the caller runs the builder without it, so a
// builder may use these lookups itself.
KEL_EngineBuilder KEL_GetEngineBuilder(uint32_t taskType) {
  if (taskType >= KEL_ENGINE_TASK_TYPES) return nullptr;
  std::lock_guard<std::mutex> lock(g_registryMutex);
  const Engine* engine = EngineAt(g_taskEngine[taskType]);
  return engine ? engine->descriptor.builder : nullptr;
}

const tagKEL_TASK_TYPE_TEXT* KEL_GetTaskTypeText(uint32_t taskType) {
  if (taskType >= KEL_ENGINE_TASK_TYPES) return nullptr;
  std::lock_guard<std::mutex> lock(g_registryMutex);
  return g_taskText[taskType];
}

namespace {

// A copy of the descriptor serving a command type; false when none does.
bool CommandEngine(uint32_t commandType, tagKEL_ENGINE_DESCRIPTOR* out) {
  if (commandType >= KEL_ENGINE_COMMAND_TYPES) return false;
  std::lock_guard<std::mutex> lock(g_registryMutex);
  const Engine* engine = EngineAt(g_commandEngine[commandType]);
  if (engine) *out = engine->descriptor;
  return engine != nullptr;
}

}  // namespace

KEL_CommandRunner KEL_GetCommandRunner(uint32_t commandType) {
  tagKEL_ENGINE_DESCRIPTOR engine;
  return CommandEngine(commandType, &engine) ? engine.runner : nullptr;
}

namespace {

// `path` made absolute from the process's working folder (repeated and
// trailing "/" and "." names dropped; ".." kept: a link before it decides
// where it leads). An absolute path is kept as it is.
std::string AbsoluteInput(const char* path) {
  if (!path || !*path || path[0] == '/') return path ? path : "";
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  if (!cwd) return path;
  std::string out = cwd.get();
  const std::string rel = path;
  // In /home/u, ./a//b/../c/ becomes /home/u/a/b/../c: the empty parts and the single dot are
  // skipped, the two dots are kept.
  for (size_t at = 0; at < rel.size();) {
    size_t end = rel.find('/', at);
    if (end == std::string::npos) end = rel.size();
    const std::string part = rel.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (out.back() != '/') out += '/';
    out += part;
  }
  return out;
}

}  // namespace

const KEL_List<uint32_t>* KEL_AbsoluteInputs::Of(const KEL_List<uint32_t>* list,
                                                  KEL_List<uint32_t>* copy) {
  if (!list) return nullptr;
  bool relative = false;
  for (auto* node = list->GetHead(); node && !relative; node = node->GetNext())
    relative = node->GetName() && node->GetName()[0] && node->GetName()[0] != '/';
  if (!relative) return list;
  // One relative name is enough to copy the whole list, absolute names included. Null names stay
  // null, and a failed AddItem falls back to the caller's list.
  for (auto* node = list->GetHead(); node; node = node->GetNext()) {
    const std::string path = AbsoluteInput(node->GetName());
    if (!copy->AddItem(node->GetItem(), node->GetName() ? path.c_str() : nullptr)) return list;
  }
  return copy;
}

// The member lists are not emptied first, so one object serves one start; afterwards args may
// point into it.
void KEL_AbsoluteInputs::Apply(tagKEL_STARTER_ARGS* args) {
  args->dirs = Of(args->dirs, &m_dirs);
  args->files = Of(args->files, &m_files);
}

uint32_t KEL_GetPrivilegedCopyFlags(const KEL_ProcessOptions* options) {
  if (!options) return 0;
  uint32_t flags = options->GetCopyMetaData();
  return (flags & KEL_PRIVILEGED_META_BITS) ? flags : 0;
}

uint32_t KEL_BuildSyncMetaFlags(int attributes, int permissions, int owner, int acl, int sacl) {
  return (attributes ? 0x1u : 0u) | (permissions ? 0x200u : 0u) | (owner ? 0x2u : 0u) |
         (acl ? 0x8u : 0u) | (sacl ? 0x20u : 0u);
}
