# The folder that a person copies to Windows, and its zip: put together from what every area
# registered with the functions of Dist.cmake.
vorlane_dist_assemble()
