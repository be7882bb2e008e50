#include "VexLibs/VexNotice.h"

#include <atomic>

namespace {
std::atomic<OperatorNoticeFunction> gNotice{nullptr};
}

void SetOperatorNotice(OperatorNoticeFunction notice)
{
    gNotice.store(notice);
}

void ShowOperatorNotice(const std::string& caption, const std::string& text)
{
    if (OperatorNoticeFunction notice = gNotice.load()) notice(caption, text);
}
