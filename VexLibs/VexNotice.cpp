/*
 * Passes notices to the installed function unless a QuietOperatorNotices object is alive in any
 * thread. These objects are counted, so they may nest or overlap.
 */
#include "VexLibs/VexNotice.h"

#include <atomic>

namespace {
std::atomic<OperatorNoticeFunction> gNotice{nullptr};
std::atomic<int> gQuiet{0};
}

void SetOperatorNotice(OperatorNoticeFunction notice)
{
    gNotice.store(notice);
}

void ShowOperatorNotice(const std::string& caption, const std::string& text)
{
    if (gQuiet.load() > 0) return;
    if (OperatorNoticeFunction notice = gNotice.load()) notice(caption, text);
}

QuietOperatorNotices::QuietOperatorNotices()
{
    ++gQuiet;
}

QuietOperatorNotices::~QuietOperatorNotices()
{
    --gQuiet;
}
