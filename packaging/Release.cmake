# The release facts kept in CHANGELOG.md's top entry, for the configure step
# and for cpack, which includes this file from the configured
# CPackOptions.cmake.

# The version and the date (YYYY-MM-DD) of the top "## <version> - <date>"
# heading.
function(flakefall_changelog_top changelog version_var date_var)
    file(STRINGS ${changelog} headings REGEX "^## ")
    list(LENGTH headings count)
    if(count EQUAL 0)
        message(FATAL_ERROR "${changelog} has no \"## <version> - <date>\" entry")
    endif()
    list(GET headings 0 top)
    set(date_re "[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]")
    if(NOT top MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) - (${date_re})$")
        message(FATAL_ERROR "${changelog}: the top entry \"${top}\" is not"
                            " \"## <version> - <YYYY-MM-DD>\"")
    endif()
    set(${version_var} ${CMAKE_MATCH_1} PARENT_SCOPE)
    set(${date_var} ${CMAKE_MATCH_2} PARENT_SCOPE)
endfunction()

# Seconds from 1970-01-01 to midnight UTC of a YYYY-MM-DD date (1970 or
# later), by the days-from-civil count of the proleptic Gregorian calendar.
function(flakefall_epoch_of_date date out_var)
    if(NOT date MATCHES "^([0-9][0-9][0-9][0-9])-0*([0-9]+)-0*([0-9]+)$")
        message(FATAL_ERROR "\"${date}\" is not a YYYY-MM-DD date")
    endif()
    set(y ${CMAKE_MATCH_1})
    set(m ${CMAKE_MATCH_2})
    set(d ${CMAKE_MATCH_3})
    if(m LESS_EQUAL 2)
        math(EXPR y "${y} - 1")
    endif()
    # March is the year's first month, so that February's leap day comes last.
    math(EXPR era "${y} / 400")
    math(EXPR yoe "${y} - ${era} * 400")
    math(EXPR mp "(${m} + 9) % 12")
    math(EXPR doy "(153 * ${mp} + 2) / 5 + ${d} - 1")
    math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
    math(EXPR days "${era} * 146097 + ${doe} - 719468")
    math(EXPR seconds "${days} * 86400")
    set(${out_var} ${seconds} PARENT_SCOPE)
endfunction()

# A date formatted with string(TIMESTAMP)'s codes, in UTC; string(TIMESTAMP)
# formats only "now", which SOURCE_DATE_EPOCH stands in for.
function(flakefall_format_epoch epoch format out_var)
    set(saved "$ENV{SOURCE_DATE_EPOCH}")
    set(had_saved FALSE)
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        set(had_saved TRUE)
    endif()
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
    string(TIMESTAMP text "${format}" UTC)
    if(had_saved)
        set(ENV{SOURCE_DATE_EPOCH} "${saved}")
    else()
        unset(ENV{SOURCE_DATE_EPOCH})
    endif()
    set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# CMake lists split at ";" and group at brackets; these stand in for them
# while a text is handled line by line.
set(flakefall_semicolon "<flakefall-semicolon>")
set(flakefall_open "<flakefall-open>")
set(flakefall_close "<flakefall-close>")

function(flakefall_lines text out_var)
    string(REPLACE ";" "${flakefall_semicolon}" text "${text}")
    string(REPLACE "[" "${flakefall_open}" text "${text}")
    string(REPLACE "]" "${flakefall_close}" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(${out_var} "${lines}" PARENT_SCOPE)
endfunction()

function(flakefall_unescape text out_var)
    string(REPLACE "${flakefall_semicolon}" ";" text "${text}")
    string(REPLACE "${flakefall_open}" "[" text "${text}")
    string(REPLACE "${flakefall_close}" "]" text "${text}")
    set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# The entries of CHANGELOG.md in the format Debian keeps installed as
# changelog.gz: "- " items become "  * " items, their continuation lines
# stay under them, and each entry ends in the maintainer's trailer.
function(flakefall_debian_changelog changelog package maintainer out_var)
    file(READ ${changelog} text)
    flakefall_lines("${text}" lines)
    set(out "")
    set(body "")
    set(trailer "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^## ([^ ]+) - ([0-9-]+)$")
            string(STRIP "${body}" body)
            if(trailer)
                string(APPEND out "\n  ${body}\n\n${trailer}\n")
            endif()
            flakefall_epoch_of_date(${CMAKE_MATCH_2} epoch)
            flakefall_format_epoch(${epoch} "%a, %d %b %Y %H:%M:%S +0000" when)
            if(out)
                string(APPEND out "\n")
            endif()
            string(APPEND out "${package} (${CMAKE_MATCH_1}) unstable; urgency=medium\n")
            set(trailer " -- ${maintainer}  ${when}")
            set(body "")
        elseif(trailer)
            if(line MATCHES "^- (.*)$")
                set(line "* ${CMAKE_MATCH_1}")
            endif()
            # Blank lines inside an entry keep no indentation.
            if(line MATCHES "^ *$")
                string(APPEND body "\n")
            else()
                string(APPEND body "  ${line}\n")
            endif()
        endif()
    endforeach()
    if(NOT trailer)
        message(FATAL_ERROR "${changelog} has no \"## <version> - <date>\" entry")
    endif()
    string(STRIP "${body}" body)
    string(APPEND out "\n  ${body}\n\n${trailer}\n")
    flakefall_unescape("${out}" out)
    set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

# Debian's machine-readable copyright file for the whole tree, with the
# licence text taken from LICENSE ("<name> License", a "Copyright (c) ..."
# line, then the terms).
function(flakefall_debian_copyright license_file spdx package contact out_var)
    file(READ ${license_file} text)
    if(NOT text MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.*)$")
        message(FATAL_ERROR "${license_file} has no \"Copyright (c) ...\" line")
    endif()
    set(holder "${CMAKE_MATCH_1}")
    string(STRIP "${CMAKE_MATCH_2}" terms)
    flakefall_lines("${terms}" lines)
    set(indented "")
    foreach(line IN LISTS lines)
        if(line STREQUAL "")
            set(line ".")
        endif()
        string(APPEND indented " ${line}\n")
    endforeach()
    flakefall_unescape("${indented}" indented)
    set(${out_var}
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${package}
Upstream-Contact: ${contact}

Files: *
Copyright: ${holder}
License: ${spdx}
${indented}" PARENT_SCOPE)
endfunction()

# Writes the text unless the file already holds it, so that what is made from
# the file is not made again on every configure.
function(flakefall_write_if_changed path text)
    if(EXISTS ${path})
        file(READ ${path} old)
        if(old STREQUAL text)
            return()
        endif()
    endif()
    file(WRITE ${path} "${text}")
endfunction()

# text with every character that a regular expression reads specially escaped.
function(flakefall_regex_escape text out_var)
    string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" escaped "${text}")
    set(${out_var} "${escaped}" PARENT_SCOPE)
endfunction()

# The folders and files under source (relative paths) that a source release
# leaves out beyond the fixed ignore list: with a repository, everything git
# does not track; without one (an unpacked release), every build folder,
# known by its CMakeCache.txt whatever its name, and a packager's debian/.
function(flakefall_untracked source out_var)
    set(found "")
    if(EXISTS "${source}/.git")
        find_program(FLAKEFALL_GIT git)
        set(status "git not found")
        if(FLAKEFALL_GIT)
            execute_process(COMMAND "${FLAKEFALL_GIT}" -c core.quotePath=false -C "${source}"
                                    ls-files --others --directory
                            OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE error)
        endif()
        if(status EQUAL 0)
            flakefall_lines("${listing}" paths)
            foreach(path IN LISTS paths)
                flakefall_unescape("${path}" path)
                string(REGEX REPLACE "/$" "" path "${path}")
                list(APPEND found "${path}")
            endforeach()
            set(${out_var} "${found}" PARENT_SCOPE)
            return()
        endif()
        message(WARNING "cannot list the untracked files (${status} ${error}); the source"
                        " release leaves out build folders and debian/ only")
    endif()
    file(GLOB_RECURSE caches LIST_DIRECTORIES false "${source}/*/CMakeCache.txt")
    foreach(cache IN LISTS caches)
        get_filename_component(folder "${cache}" DIRECTORY)
        file(RELATIVE_PATH folder "${source}" "${folder}")
        list(APPEND found "${folder}")
    endforeach()
    list(APPEND found debian)
    set(${out_var} "${found}" PARENT_SCOPE)
endfunction()
