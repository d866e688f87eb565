# cpack runs this before it packs (CPACK_PRE_BUILD_SCRIPTS) and after
# (CPACK_POST_BUILD_SCRIPTS). cpack takes the modes of the folders it stages
# and of the archive members it writes from the disk, where the building
# user's umask shaped them; they are set here to what Debian expects, so that
# a package does not depend on that umask.
if(NOT DEFINED CPACK_PACKAGE_FILES)
    # Before: the staged folders, 0755 (install() already sets the files').
    file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
    set(folders "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
    foreach(path IN LISTS staged)
        if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
            list(APPEND folders "${path}")
        endif()
    endforeach()
    file(CHMOD ${folders} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                      GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    return()
endif()

# After: the mode field of each ar member of a .deb (bytes 40 to 47 of its
# 60-byte header, octal text) becomes 100644, written in place with dd.
set(mode_file "${CPACK_TOPLEVEL_DIRECTORY}/ar-member-mode")
file(WRITE "${mode_file}" "100644  ")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.deb$")
        continue()
    endif()
    file(SIZE "${package}" size)
    set(at 8) # after "!<arch>\n"
    while(at LESS size)
        file(READ "${package}" header OFFSET ${at} LIMIT 60)
        string(SUBSTRING "${header}" 48 10 member_size)
        string(STRIP "${member_size}" member_size)
        if(NOT member_size MATCHES "^[0-9]+$")
            message(FATAL_ERROR "${package}: no ar member header at byte ${at}")
        endif()
        math(EXPR mode_at "${at} + 40")
        execute_process(COMMAND dd "of=${package}" bs=1 seek=${mode_at} count=8 conv=notrunc
                                status=none
                        INPUT_FILE "${mode_file}" RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "dd could not set the mode of an ar member of ${package}")
        endif()
        # Members start at even offsets.
        math(EXPR at "${at} + 60 + ${member_size} + ${member_size} % 2")
    endwhile()
endforeach()
