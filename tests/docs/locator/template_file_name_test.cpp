// A stored template file name must name a file inside the template folder.
#include "common/errors.h"
#include "docs/locator/template_file_name.h"

#include <gtest/gtest.h>

// Dots inside a name, as in "a..b.doc" or "..doc", stay inside. A ".." component leaves the
// folder, even padded as " .. ". Backslash splits components just as / does, and rooted, UNC and
// drive-letter names are refused.
TEST(TemplateFileName, NamesLeavingTheTemplateFolderAreRefused)
{
    const struct {
        const char *name;
        bool inside;
    } cases[] = {
        {"Договор.doc", true},
        {"Отдел/Договор.doc", true},
        {"a..b.doc", true},
        {"..doc", true},
        {"", true},
        {"../outside.doc", false},
        {"..\\outside.doc", false},
        {"Отдел/../../outside.doc", false},
        {"Отдел/ .. /x.doc", false},
        {"/etc/passwd", false},
        {"\\\\server\\share\\x.doc", false},
        {"C:\\x.doc", false},
        {"..", false},
    };
    for (const auto &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(IsTemplateFileNameInside(name), c.inside) << c.name;
        // CheckTemplateFileName must agree with IsTemplateFileNameInside, throwing exactly where
        // it returns false.
        if (c.inside)
            EXPECT_NO_THROW(CheckTemplateFileName(name)) << c.name;
        else
            EXPECT_THROW(CheckTemplateFileName(name), OrmenaError) << c.name;
    }
}
