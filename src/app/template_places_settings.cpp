/*
 * Reads the template and report folders from the "Places" settings key, trims each, and hands them
 * to the template locator. If the key cannot be opened, the places keep their defaults, and
 * SetTemplatePlaces is called either way.
 */
#include "app/template_places_settings.h"

#include "common/settings_store.h"
#include "docs/locator/template_locator.h"

void LoadTemplatePlacesFromSettings()
{
    TemplatePlaces places;
    if (OpenSettingsKey(QStringLiteral("Places"))) {
        // Closes the key when this scope ends, after the five reads.
        SettingsKeyCloser closer;
        const TSettingsKey *key = SettingsKey();
        places.developerTemplateDir = key->ReadString(QStringLiteral("DeveloperTemplateDir")).trimmed();
        places.developerReportDir = key->ReadString(QStringLiteral("DeveloperReportDir")).trimmed();
        places.localReportDir = key->ReadString(QStringLiteral("LocalReportDir")).trimmed();
        places.networkReportDir = key->ReadString(QStringLiteral("NetworkReportDir")).trimmed();
        places.loginDir = key->ReadString(QStringLiteral("LoginDir")).trimmed();
    }
    SetTemplatePlaces(places);
}
