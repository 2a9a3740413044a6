#include "docs/replace_order.h"

#include <vector>

bool IsNamePrefix(const QString &shorter, const QString &longer)
{
    if (shorter.isEmpty())
        return false;
    const QString a = shorter.toCaseFolded();
    const QString b = longer.toCaseFolded();
    return a.size() < b.size() && b.startsWith(a);
}

TaReplace OrderForProduction(const TaReplace &list)
{
    // A stable topological order: at each step the first pair in list order that
    // no remaining longer pair still waits for. The prefix relation has no cycles.
    const qsizetype count = list.size();
    std::vector<bool> placed(static_cast<size_t>(count), false);
    TaReplace ordered;
    ordered.reserve(count);
    while (ordered.size() < count) {
        for (qsizetype i = 0; i < count; ++i) {
            if (placed[static_cast<size_t>(i)])
                continue;
            bool waits = false;
            for (qsizetype j = 0; j < count && !waits; ++j)
                waits = !placed[static_cast<size_t>(j)] && IsNamePrefix(list.at(i).FindText, list.at(j).FindText);
            if (waits)
                continue;
            placed[static_cast<size_t>(i)] = true;
            ordered.append(list.at(i));
            break;
        }
    }
    return ordered;
}
