#include "docs/fill/replace_order.h"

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
    const size_t count = static_cast<size_t>(list.size());
    std::vector<QString> keys;
    keys.reserve(count);
    for (const TReplace &pair : list)
        keys.push_back(pair.FindText.toCaseFolded());
    auto isPrefix = [&keys](size_t shorter, size_t longer) {
        return !keys[shorter].isEmpty() && keys[shorter].size() < keys[longer].size()
            && keys[longer].startsWith(keys[shorter]);
    };
    // waitsFor[i]: how many longer pairs, not yet placed, begin with pair i's text.
    std::vector<int> waitsFor(count, 0);
    for (size_t i = 0; i < count; ++i)
        for (size_t j = 0; j < count; ++j)
            if (isPrefix(i, j))
                ++waitsFor[i];
    std::vector<bool> placed(count, false);
    TaReplace ordered;
    ordered.reserve(list.size());
    size_t first = 0; // pairs before it are all placed
    while (static_cast<size_t>(ordered.size()) < count) {
        while (placed[first])
            ++first;
        size_t next = first;
        while (placed[next] || waitsFor[next] > 0)
            ++next;
        placed[next] = true;
        ordered.append(list.at(static_cast<qsizetype>(next)));
        for (size_t i = 0; i < count; ++i)
            if (!placed[i] && isPrefix(i, next))
                --waitsFor[i];
    }
    return ordered;
}
