# The folder that a person copies to Windows, and its zip.
