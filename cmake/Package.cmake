# Install rules and packages: the three libraries, the public headers (in
# include/QelDvAviEngine/) and dvavi; the CMake package QelDvAviEngine with
# the targets QelDvAviEngine::QelDvAviEngine (the decoder, carrying the
# include folder), QelDvAviEngine::QelDvEngine (the codec) and
# QelDvAviEngine::QelUtility (needed at run time only); pkg-config files
# QelDvAviEngine.pc and QelDvEngine.pc. Every installed path is relative to
# the prefix, so the installed tree may be moved.
include(CMakePackageConfigHelpers)

set(QEL_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QelDvAviEngine)

install(TARGETS QelDvAviEngine QelDvEngine QelUtility EXPORT QelDvAviEngineTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/QelDvAviEngine
        FILES_MATCHING PATTERN "*.h")
if(TARGET dvavi)
  if(NOT WIN32)
    file(RELATIVE_PATH QEL_BIN_TO_LIB /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
    set_target_properties(dvavi PROPERTIES INSTALL_RPATH "$ORIGIN/${QEL_BIN_TO_LIB}")
  endif()
  install(TARGETS dvavi RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT QelDvAviEngineTargets NAMESPACE QelDvAviEngine:: DESTINATION ${QEL_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/QelDvAviEngineConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/package/QelDvAviEngineConfig.cmake
                              INSTALL_DESTINATION ${QEL_PACKAGE_DIR})
# 0.x: a host built against 0.1 takes 0.1.y only. The check also refuses a
# package of the other pointer width.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/QelDvAviEngineConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/QelDvAviEngineConfig.cmake
              ${PROJECT_BINARY_DIR}/package/QelDvAviEngineConfigVersion.cmake
        DESTINATION ${QEL_PACKAGE_DIR})

# pkg-config: the prefix is found from the .pc file's own place.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(QEL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH QEL_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" QEL_PC_TO_PREFIX "${QEL_PC_TO_PREFIX}")
  set(QEL_PC_PREFIX "\${pcfiledir}/${QEL_PC_TO_PREFIX}")
endif()
foreach(QEL_PC_LIBRARY QelDvAviEngine QelDvEngine)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/QelDvAviEngine.pc.in ${PROJECT_BINARY_DIR}/package/${QEL_PC_LIBRARY}.pc
                 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/${QEL_PC_LIBRARY}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
