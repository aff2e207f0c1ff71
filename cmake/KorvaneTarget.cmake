# Warnings, hardening and optional sanitizers, applied per target.
function(korvane_target_options target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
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
        target_link_options(${target} PRIVATE -Wl,-z,relro,-z,now)
    endif()
endfunction()
