#include "ResolverSettings.h"

#include "BuildConfig.h"

ResolverSettings ResolverSettings::builtIn() { return {kResolverOrigin, {}}; }
