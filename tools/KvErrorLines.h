// An error chain as a person reads it: one line per cause, the innermost (where the fault was seen) first,
// then what each caller was doing when it failed.
#pragma once

#include "platform/pravon/IPravonError.h"
#include "platform/win/FourCC.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace KvErrorLines {

// The secondary code of a C runtime failure, whose kind is then the error number.
inline constexpr LONG kRuntimeLibrary = 1;

// Wrapped errors sit deeper than the entries that wrapped them; within one depth the first cause comes
// first. An entry without text (an outside library's code) is said with the next entry that has one,
// unless that one names its cause itself.
inline std::vector<std::string> Of(const IPravonError& error) {
    std::vector<const IPravonError::Entry*> entries;
    for (std::size_t i = 0; i < error.GetCount(); ++i)
        entries.push_back(&error.GetEntry(i));
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const IPravonError::Entry* a, const IPravonError::Entry* b) { return a->depth > b->depth; });
    std::vector<std::string> lines;
    std::string code;
    for (const IPravonError::Entry* e : entries) {
        if (e->text.empty()) {
            if (e->secondary == kRuntimeLibrary)
                code = std::strerror(e->kind);
            else
                code = "error " + std::to_string(e->kind) + " of " +
                       FourCCText(e->secondary ? e->secondary : e->component);
            continue;
        }
        // A text that names its cause after a colon has said the code already.
        const bool said = e->text.find(": ") != std::string::npos;
        lines.push_back(code.empty() || said ? e->text : e->text + ": " + code);
        code.clear();
    }
    if (!code.empty())
        lines.push_back(code);
    return lines;
}

// The lines joined, each after `prefix`.
inline std::string Text(const IPravonError& error, const std::string& prefix) {
    std::string text;
    for (const std::string& line : Of(error))
        text += prefix + line + "\n";
    return text;
}

} // namespace KvErrorLines
