# The folder that a person copies to Windows, and its zip: put together from what every area
# registered with the functions of Dist.cmake. Put off twice, to the very end of the top
# directory, so that registrations that were themselves put off to its end are in.
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL
               cmake_language DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL vorlane_dist_assemble)
