# Builds everything, JUCE included, with the sanitizers named in TESSARAVINE_SANITIZE.
if(TESSARAVINE_SANITIZE)
    message(STATUS "Sanitizers: ${TESSARAVINE_SANITIZE}")
    add_compile_options(-fsanitize=${TESSARAVINE_SANITIZE} -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=${TESSARAVINE_SANITIZE})
    # The sanitizers bring their own allocator: the tests' allocation counter stands aside.
    add_compile_definitions(TESSARAVINE_SANITIZED=1)
endif()
