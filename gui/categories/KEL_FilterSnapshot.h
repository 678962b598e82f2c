#pragma once
// What a category filter run overwrites in a results tree: the filtered
// file count and space of every node it sums into, and the match mark of
// every file, kept so a cancelled run can be undone.
//
// The owner walks its tree once to save and once to restore, calling
// Totals for each node and Mark for each file in the same order both
// times; each call records the value while saving and writes it back while
// restoring. The tree must not change between the two walks. A restoring
// walk that reaches more nodes or files than were saved leaves the extra
// ones alone.
//
// A node type has GetFilterFiles/SetFilterFiles (uint32_t) and
// GetFilterSpace/SetFilterSpace (uint64_t); a mark is any integer field.
// GUI thread only, while no worker walks the tree.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class KEL_FilterSnapshot {
 public:
  // Forgets what was saved and starts recording.
  void BeginSave() {
    Clear();
    m_saving = true;
  }
  void EndSave() {
    m_saving = false;
    m_saved = true;
  }
  // Starts writing back; 0 when nothing was saved (the walk is then
  // pointless, and Totals and Mark change nothing).
  int BeginRestore() {
    m_saving = false;
    m_nextTotal = 0;
    m_nextMark = 0;
    m_restoring = m_saved;
    return m_saved ? 1 : 0;
  }
  // Ends writing back; the snapshot is empty afterwards.
  void EndRestore() { Clear(); }
  void Clear() {
    m_saving = m_restoring = m_saved = false;
    m_nextTotal = m_nextMark = 0;
    m_totals.clear();
    m_marks.clear();
  }
  bool IsSaved() const { return m_saved; }

  template <typename Node>
  void Totals(Node* node) {
    if (m_saving) {
      m_totals.emplace_back(node->GetFilterFiles(), node->GetFilterSpace());
    } else if (m_restoring && m_nextTotal < m_totals.size()) {
      node->SetFilterFiles(m_totals[m_nextTotal].first);
      node->SetFilterSpace(m_totals[m_nextTotal].second);
      ++m_nextTotal;
    }
  }

  template <typename MarkField>
  void Mark(MarkField& mark) {
    if (m_saving)
      m_marks.push_back(static_cast<char>(mark));
    else if (m_restoring && m_nextMark < m_marks.size())
      mark = static_cast<MarkField>(m_marks[m_nextMark++]);
  }

 private:
  bool m_saving = false;
  bool m_restoring = false;
  bool m_saved = false;
  size_t m_nextTotal = 0;
  size_t m_nextMark = 0;
  std::vector<std::pair<uint32_t, uint64_t>> m_totals;
  std::vector<char> m_marks;
};
