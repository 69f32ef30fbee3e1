# The product's identity, written once: hosts, saved projects and the user's folder see these, so
# they never change. The code reads them from the header generated here (Identity.h), the plug-in's
# factory and the Windows version resource from these variables, the LV2 turtle from the header.
set(TESSARAVINE_PRODUCT_NAME "Tessaravine")
set(TESSARAVINE_COMPANY "Vantol Audio")
set(TESSARAVINE_HOMEPAGE "https://vantolaudio.com")
set(TESSARAVINE_DESCRIPTION "Binaural source placement for close, physical stereo images.")
set(TESSARAVINE_LV2URI "${TESSARAVINE_HOMEPAGE}/plugins/tessaravine")
# The window: the size it opens at, and the smallest and largest a user can drag it to.
set(TESSARAVINE_WINDOW_SIZE 420 520)
set(TESSARAVINE_WINDOW_SMALLEST 360 430)
set(TESSARAVINE_WINDOW_LARGEST 640 720)

list(JOIN TESSARAVINE_WINDOW_SIZE ", " TESSARAVINE_WINDOW_SIZE_LIST)
list(JOIN TESSARAVINE_WINDOW_SMALLEST ", " TESSARAVINE_WINDOW_SMALLEST_LIST)
list(JOIN TESSARAVINE_WINDOW_LARGEST ", " TESSARAVINE_WINDOW_LARGEST_LIST)
configure_file(${CMAKE_CURRENT_LIST_DIR}/Identity.h.in ${CMAKE_BINARY_DIR}/generated/Identity.h @ONLY)
set(TESSARAVINE_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)

# The commit the build is made from, as the checkout was at configure time; "+modified" where
# tracked files differ from it. The version and the commit are written to identity.env beside the
# build, which the packaging script reads rather than working them out again.
execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} rev-parse --short=12 HEAD
    OUTPUT_VARIABLE TESSARAVINE_COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} status --porcelain --untracked-files=no
    OUTPUT_VARIABLE tessaravine_changes OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT TESSARAVINE_COMMIT MATCHES "^[0-9a-f]+$")
    set(TESSARAVINE_COMMIT "unknown")
elseif(NOT tessaravine_changes STREQUAL "")
    string(APPEND TESSARAVINE_COMMIT "+modified")
endif()
file(WRITE ${CMAKE_BINARY_DIR}/identity.env "TESSARAVINE_VERSION=${PROJECT_VERSION}\nTESSARAVINE_COMMIT=${TESSARAVINE_COMMIT}\n")
