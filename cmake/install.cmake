# `cmake --install` gives the headers, the two libraries and a package for find_package(Galvorn).

include(CMakePackageConfigHelpers)
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Galvorn)

install(TARGETS QelPlatform GalvornOperators EXPORT Galvorn)
install(DIRECTORY include/galvorn TYPE INCLUDE)
install(EXPORT Galvorn NAMESPACE Galvorn:: FILE GalvornConfig.cmake DESTINATION ${package_dir})

write_basic_package_version_file(GalvornConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/GalvornConfigVersion.cmake DESTINATION ${package_dir})
