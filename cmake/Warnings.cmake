# SPDX-License-Identifier: GPL-3.0-or-later
# Every target of the project builds with warnings as errors.
add_compile_options(-Wall -Wextra -Wpedantic -Werror -Wno-error=deprecated-declarations)
