// The package commands whose files are not in this tree yet (CMakeLists.txt
// compiles this file with one GMDC_PACKAGE_*_ABSENT definition for each): they
// say so and fail as a host error. Once every command's file is in, this file
// is no longer compiled.
#include "package_cli.h"

#include <cstdio>

namespace gmdc_host {
namespace {

[[maybe_unused]] int Absent(const char* command) {
    std::fprintf(stderr, "gmdc-host: %s is not part of this build\n", command);
    return 2;
}

} // namespace

#ifdef GMDC_PACKAGE_list_ABSENT
int RunListCommand(const PackageOptions&) {
    return Absent("list");
}
#endif
#ifdef GMDC_PACKAGE_check_ABSENT
int RunCheckCommand(const PackageOptions&) {
    return Absent("check");
}
#endif
#ifdef GMDC_PACKAGE_convert_ABSENT
int RunPackageConvert(const PackageOptions&) {
    return Absent("convert from a package");
}
#endif

} // namespace gmdc_host
