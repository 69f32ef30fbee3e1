# The JUCE modules, compiled once into one static library that the plug-in and the tools link. The
# modules are linked privately so their sources are not compiled again by every consumer; their
# include paths and settings are re-exported instead.
#
# What ships holds a plug-in and nothing else: JUCE's plug-in hosting (and the LV2 host libraries
# it brings: lilv, serd, sord, sratom, zix) is compiled only into a second library,
# tessaravine_juce_hosting, which only the tests that load the built plug-in link.
function(tessaravine_juce_library target hosting)
    add_library(${target} STATIC)

    target_link_libraries(${target}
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
            juce::juce_osc
        PUBLIC
            juce::juce_recommended_config_flags)

    set(host_lv2 0)
    if(hosting AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
        set(host_lv2 1)
    endif()
    target_compile_definitions(${target}
        PUBLIC
            JUCE_WEB_BROWSER=0
            JUCE_USE_CURL=1
            JUCE_USE_FLAC=0
            JUCE_USE_OGGVORBIS=0
            JUCE_USE_MP3AUDIOFORMAT=0
            JUCE_PLUGINHOST_VST3=${hosting}
            JUCE_PLUGINHOST_LV2=${host_lv2}
            JUCE_VST3_CAN_REPLACE_VST2=0
            JUCE_DISPLAY_SPLASH_SCREEN=0
            JUCE_REPORT_APP_USAGE=0
            JUCE_STRICT_REFCOUNTEDPOINTER=1
            JUCE_MODAL_LOOPS_PERMITTED=0
        INTERFACE
            $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)

    target_include_directories(${target}
        INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)

    if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
        find_package(PkgConfig REQUIRED)
        pkg_check_modules(TESSARAVINE_LINUX_DEPS REQUIRED IMPORTED_TARGET GLOBAL libcurl freetype2 libpng libjpeg zlib)
        target_link_libraries(${target} PUBLIC PkgConfig::TESSARAVINE_LINUX_DEPS ${CMAKE_DL_LIBS} pthread rt)
    elseif(CMAKE_SYSTEM_NAME STREQUAL "Windows")
        # Debian's JUCE has no bundled image libraries: link the ones scripts/setup-windows.sh built.
        find_path(TESSARAVINE_PNG_INCLUDE png.h REQUIRED NO_CACHE)
        find_path(TESSARAVINE_JPEG_INCLUDE jpegint.h REQUIRED NO_CACHE)
        find_library(TESSARAVINE_PNG_LIBRARY NAMES libpng16.a REQUIRED NO_CACHE)
        find_library(TESSARAVINE_JPEG_LIBRARY NAMES libjpeg.a REQUIRED NO_CACHE)
        find_library(TESSARAVINE_ZLIB_LIBRARY NAMES libz.a REQUIRED NO_CACHE)
        target_include_directories(${target} PRIVATE ${TESSARAVINE_PNG_INCLUDE} ${TESSARAVINE_JPEG_INCLUDE})
        target_link_libraries(${target} PUBLIC
            ${TESSARAVINE_PNG_LIBRARY} ${TESSARAVINE_JPEG_LIBRARY} ${TESSARAVINE_ZLIB_LIBRARY})
        # Everything the binaries need is linked in: a user's machine has no MinGW runtime DLLs.
        target_link_options(${target} INTERFACE -static -static-libgcc -static-libstdc++)
    endif()

    # Like the plug-in targets JUCE makes: nothing but the module's entry points leaves the binary.
    set_target_properties(${target} PROPERTIES
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN TRUE)
endfunction()

tessaravine_juce_library(tessaravine_juce 0)
if(TESSARAVINE_BUILD_TESTS)
    tessaravine_juce_library(tessaravine_juce_hosting 1)
endif()
