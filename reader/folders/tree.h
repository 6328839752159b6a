// The tree window: the whole reply thread of the current message drawn as a
// tree in the text window, with a cursor that picks the current message.
#pragma once

#include <string>
#include <vector>

/// Text after the tree drawing: 0 number, 1 From, 2 To, 3 Subject.
extern int TreeMode;

/// One thread in pre-order: the message and its depth (the root is 1) per entry.
struct TreeList {
    std::vector<int> list;    ///< message index per entry
    std::vector<int> depths;  ///< depth per entry
    int maxdepth = 0;         ///< the greatest depth (D)
    int width = 8;            ///< columns per level (w)
};

/// Follows MotherLink from `message` to a message without one.
int threadroot(int message);
/// Appends `message` with `depth`, then the subtree of its first reply one
/// level deeper, then the walk of its next brother at its own depth. Walks
/// with a stack of its own and visits no message twice.
void treewalk(std::vector<int>& list, std::vector<int>& depths, int message, int depth);
/// The thread of `message` with depths and the column width for `cols` columns.
TreeList buildtree(int message, int cols);
/// Columns of the longest prefix (depth x width): the bound of horizontal scrolling.
inline int treeprefixlen(const TreeList& tree) { return tree.maxdepth * tree.width; }
/// The rows of entries first..last (inclusive): the prefix of lines and
/// branches followed by the entry's text in `mode`, from column `offset` on
/// and at most `cols` characters.
std::vector<std::string> treerows(const TreeList& tree, int first, int last, int mode, int offset, int cols);
/// Draws the tree window with entry `cursor` on the middle row.
void drawtree(const TreeList& tree, int cursor, int mode, int offset);
/// The tree window command (Tab).
void showtree();
