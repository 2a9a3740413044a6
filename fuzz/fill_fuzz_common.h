// Shared part of the fill engine's fuzz harnesses: one fill of the input with
// a fixed list; a damaged input may only fail with OrmenaError.
#pragma once

#include "common/errors.h"
#include "docs/fill/fill_engine.h"

#include <cstddef>
#include <cstdint>

inline void FuzzFill(const uint8_t *data, size_t size, FillFormat format)
{
    static const TaReplace list{
        {QStringLiteral("&ФИО"), QStringLiteral("Иванов\r\nИван\tИванович")},
        {QStringLiteral("&Дата"), QStringLiteral("<01.02.2024> & {x} \\y")},
        {QStringLiteral("&ДатаРождения"), QStringLiteral("&ФИО")},
        {QStringLiteral("a"), QStringLiteral("")},
    };
    try {
        FillEngine::FillData(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)), format,
                             list);
    } catch (const OrmenaError &) {
        // a clear refusal is the expected end of a damaged template
    }
}
