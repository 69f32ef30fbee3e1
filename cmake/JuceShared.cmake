# The JUCE modules, compiled once into one static library that the plug-in, the tools and the
# tests all link. The modules are linked privately so their sources are not compiled again by
# every consumer; their include paths and settings are re-exported instead.
add_library(tessaravine_juce STATIC)

target_link_libraries(tessaravine_juce
    PRIVATE
        juce::juce_audio_basics
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_core
        juce::juce_data_structures
        juce::juce_dsp
        juce::juce_events
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
    PUBLIC
        juce::juce_recommended_config_flags)

target_compile_definitions(tessaravine_juce
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=1
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_USE_MP3AUDIOFORMAT=0
        JUCE_PLUGINHOST_VST3=1
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_MODAL_LOOPS_PERMITTED=0
    INTERFACE
        $<TARGET_PROPERTY:tessaravine_juce,COMPILE_DEFINITIONS>)

target_include_directories(tessaravine_juce
    INTERFACE $<TARGET_PROPERTY:tessaravine_juce,INCLUDE_DIRECTORIES>)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # The LV2 build's tests load it through JUCE's own LV2 host (lilv, compiled into JUCE).
    target_compile_definitions(tessaravine_juce PUBLIC JUCE_PLUGINHOST_LV2=1)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(TESSARAVINE_LINUX_DEPS REQUIRED IMPORTED_TARGET libcurl freetype2 libpng libjpeg zlib)
    target_link_libraries(tessaravine_juce PUBLIC PkgConfig::TESSARAVINE_LINUX_DEPS ${CMAKE_DL_LIBS} pthread rt)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    # Debian's JUCE has no bundled image libraries: link the ones scripts/setup-windows.sh built.
    find_path(TESSARAVINE_PNG_INCLUDE png.h REQUIRED NO_CACHE)
    find_path(TESSARAVINE_JPEG_INCLUDE jpegint.h REQUIRED NO_CACHE)
    find_library(TESSARAVINE_PNG_LIBRARY NAMES libpng16.a REQUIRED NO_CACHE)
    find_library(TESSARAVINE_JPEG_LIBRARY NAMES libjpeg.a REQUIRED NO_CACHE)
    find_library(TESSARAVINE_ZLIB_LIBRARY NAMES libz.a REQUIRED NO_CACHE)
    target_include_directories(tessaravine_juce PRIVATE ${TESSARAVINE_PNG_INCLUDE} ${TESSARAVINE_JPEG_INCLUDE})
    target_link_libraries(tessaravine_juce PUBLIC
        ${TESSARAVINE_PNG_LIBRARY} ${TESSARAVINE_JPEG_LIBRARY} ${TESSARAVINE_ZLIB_LIBRARY})
    # Everything the binaries need is linked in: a user's machine has no MinGW runtime DLLs.
    target_link_options(tessaravine_juce INTERFACE -static -static-libgcc -static-libstdc++)
endif()

# Like the plug-in targets JUCE makes: nothing but the module's entry points leaves the binary.
set_target_properties(tessaravine_juce PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN TRUE)
