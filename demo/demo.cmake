# The demo game as it ships. Its scripts stay readable in the source tree (demo/Pack/global and
# demo/Pack/default); the build enciphers them and packs them into archives with qv_pack, and
# lays the project folder out in the build tree:
#
#   <build>/demo/Pack/global/global_demo.qvarch    the global archive (shared scripts)
#   <build>/demo/Pack/default/scripts_demo.qvarch  the game data (the boot script and the rest)
#
# The game archive's name carries the global archive's suffix ("_demo.qvarch"), so names it
# lacks are looked up in the global archive. GameApp started in <build>/demo runs the demo;
# nothing is generated in the source tree.
set(QV_DEMO_SOURCE_DIR ${CMAKE_SOURCE_DIR}/demo)
set(QV_DEMO_PROJECT_DIR ${CMAKE_BINARY_DIR}/demo)

file(GLOB QV_DEMO_GLOBAL_FILES CONFIGURE_DEPENDS ${QV_DEMO_SOURCE_DIR}/Pack/global/*.lua)
file(GLOB QV_DEMO_GAME_FILES CONFIGURE_DEPENDS ${QV_DEMO_SOURCE_DIR}/Pack/default/*.lua)
set(QV_DEMO_GLOBAL_ARCHIVE ${QV_DEMO_PROJECT_DIR}/Pack/global/global_demo.qvarch)
set(QV_DEMO_GAME_ARCHIVE ${QV_DEMO_PROJECT_DIR}/Pack/default/scripts_demo.qvarch)

# The splash screen: qv_splash writes "qvg_splash.d3dtx" with the engine's texture writer, and it
# is packed with the game data, where the engine looks for "qvg_splash*.*" at frame 3.
set(QV_DEMO_SPLASH ${CMAKE_BINARY_DIR}/demo_splash/qvg_splash.d3dtx)
add_custom_command(
  OUTPUT ${QV_DEMO_SPLASH}
  COMMAND qv_splash ${QV_DEMO_SPLASH}
  DEPENDS qv_splash
  COMMENT "Writing the demo's splash screen")
list(APPEND QV_DEMO_GAME_FILES ${QV_DEMO_SPLASH})

# The property sets the engine asks every game for, with the values it takes when they are
# missing: the preferences' parents and the rendering system's set. qv_demo_scene writes them with
# the engine's writers (below, with the scene) and they are packed with the game data.
set(QV_DEMO_SCENE_FOLDER ${CMAKE_BINARY_DIR}/demo_scene_files)
set(QV_DEMO_GAME_SETS
    ${QV_DEMO_SCENE_FOLDER}/prefs_gamewindow.prop
    ${QV_DEMO_SCENE_FOLDER}/prefs_general.prop
    ${QV_DEMO_SCENE_FOLDER}/rendering_system.prop)
list(APPEND QV_DEMO_GAME_FILES ${QV_DEMO_GAME_SETS})

add_custom_command(
  OUTPUT ${QV_DEMO_GLOBAL_ARCHIVE}
  COMMAND qv_pack ${QV_DEMO_GLOBAL_ARCHIVE} ${QV_DEMO_GLOBAL_FILES}
  DEPENDS qv_pack ${QV_DEMO_GLOBAL_FILES}
  COMMENT "Packing the demo's global archive")
# The effects: qv_fxset writes the binary of every effect the renderer registers
# ("<name>.k5fxb", 299 files) from the engine's effect set, and they are packed with the game
# data, where device creation registers them.
set(QV_DEMO_EFFECTS_FOLDER ${CMAKE_BINARY_DIR}/demo_effects)
set(QV_DEMO_EFFECTS_STAMP ${CMAKE_BINARY_DIR}/demo_effects.stamp)
add_custom_command(
  OUTPUT ${QV_DEMO_EFFECTS_STAMP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${QV_DEMO_EFFECTS_FOLDER}
  COMMAND qv_fxset ${QV_DEMO_EFFECTS_FOLDER}
  COMMAND ${CMAKE_COMMAND} -E touch ${QV_DEMO_EFFECTS_STAMP}
  DEPENDS qv_fxset
  COMMENT "Writing the demo's effect binaries")
add_custom_command(
  OUTPUT ${QV_DEMO_GAME_ARCHIVE}
  COMMAND ${CMAKE_COMMAND} -DPACK=$<TARGET_FILE:qv_pack> -DARCHIVE=${QV_DEMO_GAME_ARCHIVE}
          "-DFILES=${QV_DEMO_GAME_FILES}" -DEFFECTS=${QV_DEMO_EFFECTS_FOLDER}
          -P ${QV_DEMO_SOURCE_DIR}/pack_with_effects.cmake
  DEPENDS qv_pack ${QV_DEMO_GAME_FILES} ${QV_DEMO_EFFECTS_STAMP} ${QV_DEMO_SOURCE_DIR}/pack_with_effects.cmake
  COMMENT "Packing the demo's game data and effects"
  VERBATIM)
add_custom_target(demo_data ALL DEPENDS ${QV_DEMO_GLOBAL_ARCHIVE} ${QV_DEMO_GAME_ARCHIVE})

# ---- The demo scene ----
# qv_demo_scene writes demo.scene, its class sets, the module sets the agents' module chains look
# up, and the meshes, textures and title font it shows with the engine's own writers; qv_pack packs
# them into a third archive beside the game data:
#
#   <build>/demo/Pack/default/scene_demo.qvarch    demo.scene and the files it needs
#
# A file the tool cannot make or write fails it with its reason, and so the build: the demo never
# runs without its scene.
# The folder scan at start-up mounts it with the game archive; demo_scene.lua opens the scene.
add_subdirectory(${CMAKE_SOURCE_DIR}/tools/demo_scene ${CMAKE_BINARY_DIR}/tools/demo_scene)
set(QV_DEMO_SCENE_FILES
    ${QV_DEMO_SCENE_FOLDER}/demo.scene
    ${QV_DEMO_SCENE_FOLDER}/demo_scene.prop
    ${QV_DEMO_SCENE_FOLDER}/demo_walker.prop
    ${QV_DEMO_SCENE_FOLDER}/demo_gate.prop
    ${QV_DEMO_SCENE_FOLDER}/module_scene.prop
    ${QV_DEMO_SCENE_FOLDER}/module_selectable.prop
    ${QV_DEMO_SCENE_FOLDER}/module_trigger.prop
    ${QV_DEMO_SCENE_FOLDER}/module_camera.prop
    ${QV_DEMO_SCENE_FOLDER}/module_light.prop
    ${QV_DEMO_SCENE_FOLDER}/module_renderable.prop
    ${QV_DEMO_SCENE_FOLDER}/module_text.prop
    ${QV_DEMO_SCENE_FOLDER}/module_rollover.prop
    ${QV_DEMO_SCENE_FOLDER}/module_after_effect.prop
    ${QV_DEMO_SCENE_FOLDER}/demo_camera.prop
    ${QV_DEMO_SCENE_FOLDER}/demo_key_light.prop
    ${QV_DEMO_SCENE_FOLDER}/demo_ambient_light.prop
    ${QV_DEMO_SCENE_FOLDER}/demo_crate.prop
    ${QV_DEMO_SCENE_FOLDER}/demo_floor.prop
    ${QV_DEMO_SCENE_FOLDER}/demo_title.prop
    ${QV_DEMO_SCENE_FOLDER}/demo_crate.d3dmesh
    ${QV_DEMO_SCENE_FOLDER}/demo_floor.d3dmesh
    ${QV_DEMO_SCENE_FOLDER}/demo_checker.d3dtx
    ${QV_DEMO_SCENE_FOLDER}/demo_crate_light.d3dtx
    ${QV_DEMO_SCENE_FOLDER}/demo_floor.d3dtx
    ${QV_DEMO_SCENE_FOLDER}/demo_title.font)
set(QV_DEMO_SCENE_ARCHIVE ${QV_DEMO_PROJECT_DIR}/Pack/default/scene_demo.qvarch)
add_custom_command(
  OUTPUT ${QV_DEMO_SCENE_FILES} ${QV_DEMO_GAME_SETS}
  COMMAND qv_demo_scene ${QV_DEMO_SCENE_FOLDER}
  DEPENDS qv_demo_scene
  COMMENT "Writing the demo scene and its property sets")
add_custom_command(
  OUTPUT ${QV_DEMO_SCENE_ARCHIVE}
  COMMAND qv_pack ${QV_DEMO_SCENE_ARCHIVE} ${QV_DEMO_SCENE_FILES}
  DEPENDS qv_pack ${QV_DEMO_SCENE_FILES}
  COMMENT "Packing the demo scene")
add_custom_target(demo_scene_data ALL DEPENDS ${QV_DEMO_SCENE_ARCHIVE})
add_dependencies(demo_data demo_scene_data)
