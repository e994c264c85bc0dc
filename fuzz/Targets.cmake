# The fuzz targets, shared by the fuzzer build (fuzz/CMakeLists.txt) and the
# replay of their inputs in the test suite (tests/faults/CMakeLists.txt):
# each target's source and the reader sources it is built with. The readers
# use the standard library only, so nothing of Qt is needed.
set(dorv_fuzz_dir ${CMAKE_CURRENT_LIST_DIR})
get_filename_component(dorv_vcl_dir ${CMAKE_CURRENT_LIST_DIR}/../vcl ABSOLUTE)

set(DORV_FUZZ_TARGETS form_lexer form_parser resource_directory package_info version_info utf16_text icon module_file)
set(DORV_FUZZ_form_lexer ${dorv_fuzz_dir}/FormLexerFuzzer.cpp ${dorv_vcl_dir}/formreader/FormLexer.cpp ${dorv_vcl_dir}/Cp1251.cpp)
set(DORV_FUZZ_form_parser ${dorv_fuzz_dir}/FormParserFuzzer.cpp ${dorv_vcl_dir}/formreader/FormLexer.cpp
    ${dorv_vcl_dir}/formreader/FormParser.cpp ${dorv_vcl_dir}/Cp1251.cpp)
set(DORV_FUZZ_resource_directory ${dorv_fuzz_dir}/ResourceDirectoryFuzzer.cpp ${dorv_vcl_dir}/resources/ResourceDirectory.cpp)
set(DORV_FUZZ_package_info ${dorv_fuzz_dir}/PackageInfoFuzzer.cpp ${dorv_vcl_dir}/resources/PackageInfo.cpp)
set(DORV_FUZZ_version_info ${dorv_fuzz_dir}/VersionInfoFuzzer.cpp ${dorv_vcl_dir}/resources/VersionInfo.cpp)
set(DORV_FUZZ_utf16_text ${dorv_fuzz_dir}/Utf16TextFuzzer.cpp ${dorv_vcl_dir}/resources/Utf16Text.cpp)
set(DORV_FUZZ_icon ${dorv_fuzz_dir}/IconFuzzer.cpp ${dorv_vcl_dir}/resources/IconImage.cpp)
# The module file reader needs libelf; its starting inputs are module files,
# which the fuzzing takes from the main build (see tools/fuzz.sh).
set(DORV_FUZZ_module_file ${dorv_fuzz_dir}/ModuleFileFuzzer.cpp ${dorv_vcl_dir}/platform/ElfFile.cpp
    ${dorv_vcl_dir}/platform/elf/ModuleFileChecks.cpp ${dorv_vcl_dir}/platform/elf/ModuleFileReader.cpp)
set(DORV_FUZZ_LIBS_module_file PkgConfig::LIBELF)

# dorv_fuzz_starting_inputs(PREFIX OUTPUT_DIRECTORY): a target PREFIX_starting_inputs
# that writes the starting inputs of every fuzz target into
# OUTPUT_DIRECTORY/<target>/: the real form descriptions, and the resource
# sections that vclres compiles from the real manifests, whole and by kind.
function(dorv_fuzz_starting_inputs prefix out)
    get_filename_component(root ${dorv_fuzz_dir}/.. ABSOLUTE)
    set(manifests
        ${root}/host/Dorvexe.res.json ${root}/dorvbpl1/Dorvbpl1.res.json ${root}/dorvbpl2/Dorvbpl2.res.json
        ${root}/host/tests/BrokenDorvbpl1.res.json ${root}/vcl/tests/fixtures/Fixture.res.json
        ${root}/vcl/tests/fixtures/NoPackageInfo.res.json ${root}/vcl/tests/forms/FormsTests.res.json
        ${root}/vcl/tests/resources/Sample.res.json ${root}/tests/faults/ExceptionTests.res.json)
    file(GLOB forms ${root}/host/*.dfm ${root}/host/tests/*.dfm ${root}/dorvbpl1/*.dfm ${root}/dorvbpl2/*.dfm
        ${root}/vcl/tests/forms/descriptions/*.dfm ${root}/tests/faults/*.dfm)
    set(sections)
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${prefix}_sections)
    foreach(manifest ${manifests})
        get_filename_component(name ${manifest} NAME)
        string(REGEX REPLACE "\\.res\\.json$" "" module ${name})
        set(section ${CMAKE_CURRENT_BINARY_DIR}/${prefix}_sections/${module}.resources.cpp)
        add_custom_command(
            OUTPUT ${section}
            COMMAND vclres ${manifest} ${section} --depfile ${section}.d
            DEPENDS vclres ${manifest}
            DEPFILE ${section}.d
            VERBATIM)
        list(APPEND sections ${section})
    endforeach()
    add_executable(${prefix}_input_writer ${dorv_fuzz_dir}/StartingInputs.cpp ${dorv_vcl_dir}/resources/ResourceDirectory.cpp)
    target_include_directories(${prefix}_input_writer PRIVATE ${dorv_vcl_dir})
    add_custom_command(
        OUTPUT ${out}/inputs.stamp
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${out}
        COMMAND ${prefix}_input_writer ${out} ${forms} ${sections}
        COMMAND ${CMAKE_COMMAND} -E touch ${out}/inputs.stamp
        DEPENDS ${prefix}_input_writer ${forms} ${sections}
        COMMENT "Writing the fuzz targets' starting inputs into ${out}"
        VERBATIM)
    add_custom_target(${prefix}_starting_inputs DEPENDS ${out}/inputs.stamp)
endfunction()
