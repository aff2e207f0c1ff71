# Warnings and optional sanitizers, applied per target.
function(korvane_target_options target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(KORVANE_SANITIZE)
        # Any report fails the run instead of scrolling past.
        target_compile_options(${target} PRIVATE -fsanitize=${KORVANE_SANITIZE}
                               -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
        target_link_options(${target} PRIVATE -fsanitize=${KORVANE_SANITIZE})
    endif()
endfunction()
