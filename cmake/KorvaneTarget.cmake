# Warnings, hardening and optional sanitizers, applied per target.
function(korvane_target_options target)
    if(MSVC)
        # The sources are UTF-8 with Chinese text in their literals: without /utf-8, MSVC reads
        # them in the system's code page and the log lines and file headers come out garbled.
        target_compile_options(${target} PRIVATE /W4 /permissive- /utf-8 /Zc:__cplusplus)
        target_compile_definitions(${target} PRIVATE _WIN32_WINNT=0x0A00 NOMINMAX
                                                     WIN32_LEAN_AND_MEAN)
        return()
    endif()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(WIN32)
        # Windows 10 and later (WSAPoll needs Vista); no min/max macros from <windows.h>.
        target_compile_definitions(${target} PRIVATE _WIN32_WINNT=0x0A00 NOMINMAX
                                                     WIN32_LEAN_AND_MEAN)
        # MinGW's GCC 12 warns of overlapping copies inside std::string's own assignment of a
        # short literal (GCC bug 105329), a false alarm that Debian's native GCC 12 does not give.
        target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
    if(KORVANE_SANITIZE)
        # Any report fails the run instead of scrolling past.
        target_compile_options(${target} PRIVATE -fsanitize=${KORVANE_SANITIZE}
                               -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
        target_link_options(${target} PRIVATE -fsanitize=${KORVANE_SANITIZE})
    else()
        # What Debian builds its own packages with, plus symbols bound at start-up so the whole
        # relocation table can be read-only. Checked buffer functions need the optimiser, and
        # the sanitizers intercept the same functions themselves.
        target_compile_definitions(
            ${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
        target_compile_options(${target} PRIVATE -fstack-protector-strong)
        if(WIN32)
            # MinGW keeps the stack protector and the checked functions in libssp, which the
            # driver links only when it sees the option at link time. PE has no RELRO.
            target_link_options(${target} PRIVATE -fstack-protector-strong)
        else()
            target_link_options(${target} PRIVATE -Wl,-z,relro,-z,now)
        endif()
    endif()
endfunction()
