# SPDX-License-Identifier: MIT
# Debian's hardening flags, as `dpkg-buildflags` gives them with DEB_BUILD_MAINT_OPTIONS=
# hardening=+all on Debian 12: the stack protector for functions with arrays or address-taken
# locals, fortified libc calls, a read-only relocation table bound at start (full RELRO with
# BIND_NOW), and a position-independent executable. They are on in every build that makes the
# package; the sanitizer and fuzz builds go without them, since AddressSanitizer replaces the
# fortified calls with checks of its own, and ThreadSanitizer does not see the accesses of the
# fortified ones (__memcpy_chk and the like), so races through them would go unreported.
if(PW_SANITIZE OR PW_TSAN OR PW_FUZZ)
    set(pw_hardening_default OFF)
else()
    set(pw_hardening_default ON)
endif()
option(PW_HARDENING "Build with Debian's hardening flags (the packaged build)" ${pw_hardening_default})

if(PW_HARDENING)
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES CXX)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
    # glibc's fortified calls need the optimiser (at -O0 its headers warn, which -Werror stops).
    add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
    add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
