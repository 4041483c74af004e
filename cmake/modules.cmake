# The modules of src/, lowest first, each with the modules it builds on directly. Every
# module's library links exactly these (the shell's library and main, in src/shell, link lib
# and the shell), and tests/layering refuses an include of a module not reachable through them,
# a link here that no include of its module uses, and a module's library among the DEPS of a
# module, so the build and the include check read one order. The siblings config, api and
# download each build on util alone; of update, install and ping none builds on another.
set(QUORVANE_MODULES platform util config api download update install ping lib shell main)
set(QUORVANE_MODULE_USES_platform "")
set(QUORVANE_MODULE_USES_util platform)
set(QUORVANE_MODULE_USES_config util)
set(QUORVANE_MODULE_USES_api util)
set(QUORVANE_MODULE_USES_download util)
set(QUORVANE_MODULE_USES_update download)
set(QUORVANE_MODULE_USES_install download config)
set(QUORVANE_MODULE_USES_ping util)
set(QUORVANE_MODULE_USES_lib api update install ping)
set(QUORVANE_MODULE_USES_shell lib)
set(QUORVANE_MODULE_USES_main shell)

# Headers of plain record types, with no code behind them, that a module below their own may
# include too: the command line reads what the installers leave without linking them.
set(QUORVANE_RECORD_HEADERS install/loader_install.hpp install/vanilla_install.hpp)
