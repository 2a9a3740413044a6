// Filling a template: a replacement list applied to a copy of a template file,
// written to an output file and never shown. Production and any run that
// produces many files go through this one interface and do not know which
// route (the program's own fill engine or the word processor) did the work;
// showing a filled document to the operator is a separate step.
#pragma once

#include "docs/fill/replace_list.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class TemplateFiller {
public:
    // Called once per pair in list order, before the pair takes effect (done
    // pairs are finished); lets a caller show progress.
    using Progress = std::function<void(int done, const TReplace &pair)>;

    virtual ~TemplateFiller() = default;

    // Reads templatePath, applies the pairs of list in list order (each over
    // the text the pairs before it left, letter case ignored, also inside
    // longer words), and writes the result to outputPath in the template's
    // format; outputPath may be templatePath itself. Fails with OrmenaError
    // carrying a Russian reason; on failure outputPath is left as it was.
    virtual void Fill(const QString &templatePath, const TaReplace &list, const QString &outputPath,
                      const Progress &progress = {}) = 0;

    // The markers left in what the last successful Fill wrote, as
    // MarkersInText tells them from the document's text; nullopt when this
    // filler does not know them (the document must be read back to tell).
    virtual std::optional<QStringList> MarkersLeft() const { return std::nullopt; }
};
