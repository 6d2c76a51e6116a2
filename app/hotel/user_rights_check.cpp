/*
 * Tests right i against the signed-in user's permission string.
 */
#include "app/hotel/user_rights_check.h"

#include "app/hotel/hotel_state.h"

bool HasRight(int i) {
    return i >= 1 && i <= UserPermissions.size() && UserPermissions[i - 1] != QLatin1Char('0');
}
