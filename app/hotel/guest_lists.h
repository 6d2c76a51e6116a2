// The fixed choice lists of a guest's card, kept in one place for the guest cards, the settings
// window and the reports: the 250 country names in English ("Afghanistan" to "Zimbabwe"), the
// 230 car makes in capitals ("A.D. TRAMONTANA" to "ZX AUTO") and the five identity document
// types. Each list is in alphabetical order, without repeats, and never changes during a run.
#pragma once

#include <QStringList>

// The countries of the Country and Nationality boxes.
const QStringList& CountryNames();
// The car makes of the Vehicle Make box.
const QStringList& VehicleMakes();
// The identity document types of the ID Type box.
const QStringList& IdentityDocumentTypes();
