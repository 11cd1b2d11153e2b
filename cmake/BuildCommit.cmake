# Writes the commit the tree is built from into a header, for softwareid::build():
#   cmake -DSOURCE_DIR=<tree> -DOUTPUT=<header> -P BuildCommit.cmake
# Run on every build, so that a new commit is named without configuring again; the header is
# rewritten only when its text changes, so that an unchanged tree compiles nothing. A tree
# with uncommitted changes to its files is "<commit>-dirty"; a tree that is not a git checkout
# of its own (a source package, perhaps unpacked inside another checkout) is "unknown".
set(commit "unknown")
find_program(BANGDAN_GIT git)
if(BANGDAN_GIT)
    execute_process(COMMAND ${BANGDAN_GIT} rev-parse --show-toplevel
                    WORKING_DIRECTORY ${SOURCE_DIR}
                    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed)
        file(REAL_PATH "${top}" top)
        file(REAL_PATH "${SOURCE_DIR}" source)
    endif()
    if(NOT failed AND top STREQUAL source)
        execute_process(COMMAND ${BANGDAN_GIT} rev-parse --short=12 HEAD
                        WORKING_DIRECTORY ${SOURCE_DIR}
                        OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE
                        RESULT_VARIABLE failed ERROR_QUIET)
        if(NOT failed AND head)
            set(commit "${head}")
            # Without optional locks: a build never competes with the git commands of the
            # person working in the tree.
            execute_process(COMMAND ${BANGDAN_GIT} --no-optional-locks status --porcelain
                                    --untracked-files=no
                            WORKING_DIRECTORY ${SOURCE_DIR}
                            OUTPUT_VARIABLE changes RESULT_VARIABLE failed ERROR_QUIET)
            if(NOT failed AND changes)
                string(APPEND commit "-dirty")
            endif()
        endif()
    endif()
endif()

set(text "// Written by cmake/BuildCommit.cmake at build time.\n#define BANGDAN_BUILD \"${commit}\"\n")
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" written)
endif()
if(NOT written STREQUAL text)
    file(WRITE "${OUTPUT}.new" "${text}")
    file(RENAME "${OUTPUT}.new" "${OUTPUT}")
endif()
