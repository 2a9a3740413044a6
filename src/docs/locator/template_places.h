// The fixed places where templates and reports are looked for, and the login
// folder of the organisation's registry: set once from the settings at start.
#pragma once

#include <QString>

// The fixed places of the search. The Windows originals (D:\WORK\FAST_REPORT…,
// G:\FastRep, a network share, F:\LOGIN) do not exist here, so they come from
// the settings; an empty place is not searched.
struct TemplatePlaces {
    QString developerTemplateDir; // tried first in search mode 0
    QString developerReportDir;   // tried first in search mode 1
    QString localReportDir;
    QString networkReportDir;
    QString loginDir; // holds organ.dbf when QVR names no login directory
};

void SetTemplatePlaces(const TemplatePlaces &places);
const TemplatePlaces &CurrentTemplatePlaces();
