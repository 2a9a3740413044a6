/*
 * Holds one process-wide TemplatePlaces, replaced whole by SetTemplatePlaces and read by
 * reference.
 */
#include "docs/locator/template_places.h"

namespace {

TemplatePlaces g_places;

} // namespace

void SetTemplatePlaces(const TemplatePlaces &places)
{
    g_places = places;
}

const TemplatePlaces &CurrentTemplatePlaces()
{
    return g_places;
}
