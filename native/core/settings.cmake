# The installation's named settings (read by GetSetting, core/settings.h). Each one is also a
# CMake cache variable of the same name, empty by default: the value a build falls back to when
# the registry holds none, for example `cmake --preset x64 -DCitizenHostDev=host.example`.
#
# kelvaro_setting(<Name> "<description>"): later components add their settings here, with a
# constant for the name in core/settings.h.

# Host names of the remote identity and signing service (no scheme, no port).
kelvaro_setting(CitizenHostProd "Host of the citizen service, production")
kelvaro_setting(CitizenHostDev "Host of the citizen service, development")
kelvaro_setting(ProfessionalHostProd "Host of the professional service, production")
kelvaro_setting(ProfessionalHostDev "Host of the professional service, development")
