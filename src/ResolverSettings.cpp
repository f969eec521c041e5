/*
 * Supplies the built-in resolver origin, leaving the HTTP settings at their defaults.
 */
#include "ResolverSettings.h"

#include "BuildConfig.h"

ResolverSettings ResolverSettings::builtIn() { return {.origin = kResolverOrigin}; }
