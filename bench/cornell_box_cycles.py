# cornell_box_cycles.py: the path-traced Cornell box of bench_cornell_box built for Blender's
# Cycles, as a yardstick for the engine's noise at equal samples. Lambertian walls and boxes,
# a one-sided emitter under the ceiling, fixed samples, no denoising, no clamping, no light
# threshold, a one-pixel box filter, depth 5; the camera and the geometry are the bench's.
#
#   blender -b --factory-startup --python bench/cornell_box_cycles.py -- \
#       OUT.raw [SIZE [SAMPLES [SEED [THREADS [RADIANCE [FILTER [WIDTH]]]]]]]
#
# (defaults 128, 64, 0, 1, 12, BOX, 1.0; FILTER is a Cycles pixel filter type, BOX, GAUSSIAN or
# BLACKMAN_HARRIS, whose width is in pixels: Cycles' own default is BLACKMAN_HARRIS 1.5, which
# averages over a wider footprint than the engine's super-sampled pixel and so shows less noise)
#
# writes the image as raw 32-bit floats, RGB, row 0 at the top (the engine's order), so that
# it can be set beside an image that bench_cornell_box dumped (CORNELL_IMAGE).
import array
import math
import os
import sys
import tempfile

import bpy

args = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
out_name = args[0] if args else "cycles.raw"
size = int(args[1]) if len(args) > 1 else 128
samples = int(args[2]) if len(args) > 2 else 64
seed = int(args[3]) if len(args) > 3 else 0
threads = int(args[4]) if len(args) > 4 else 1
radiance = float(args[5]) if len(args) > 5 else 12.0
filter_type = args[6] if len(args) > 6 else "BOX"
filter_width = float(args[7]) if len(args) > 7 else 1.0

bpy.ops.wm.read_factory_settings(use_empty=True)
scene = bpy.context.scene


def diffuse_nodes(material, color):
    nodes = material.node_tree.nodes
    nodes.clear()
    bsdf = nodes.new("ShaderNodeBsdfDiffuse")
    bsdf.inputs["Color"].default_value = (*color, 1.0)
    bsdf.inputs["Roughness"].default_value = 0.0
    return nodes, bsdf


def diffuse(name, color):
    material = bpy.data.materials.new(name)
    material.use_nodes = True
    nodes, bsdf = diffuse_nodes(material, color)
    output = nodes.new("ShaderNodeOutputMaterial")
    material.node_tree.links.new(bsdf.outputs[0], output.inputs["Surface"])
    return material


def lamp_material(color, strength):
    # Emits from its front face only (the engine's default emitter side); both faces reflect.
    material = bpy.data.materials.new("Lamp")
    material.use_nodes = True
    nodes, back = diffuse_nodes(material, color)
    links = material.node_tree.links
    front = nodes.new("ShaderNodeBsdfDiffuse")
    front.inputs["Color"].default_value = (*color, 1.0)
    front.inputs["Roughness"].default_value = 0.0
    emission = nodes.new("ShaderNodeEmission")
    emission.inputs["Color"].default_value = (1.0, 1.0, 1.0, 1.0)
    emission.inputs["Strength"].default_value = strength
    add = nodes.new("ShaderNodeAddShader")
    links.new(emission.outputs[0], add.inputs[0])
    links.new(front.outputs[0], add.inputs[1])
    geometry = nodes.new("ShaderNodeNewGeometry")
    mix = nodes.new("ShaderNodeMixShader")
    links.new(geometry.outputs["Backfacing"], mix.inputs["Fac"])
    links.new(add.outputs[0], mix.inputs[1])
    links.new(back.outputs[0], mix.inputs[2])
    output = nodes.new("ShaderNodeOutputMaterial")
    links.new(mix.outputs[0], output.inputs["Surface"])
    return material


def add_mesh(name, points, faces, material):
    mesh = bpy.data.meshes.new(name)
    mesh.from_pydata([tuple(p) for p in points], [], faces)
    mesh.update()
    mesh.materials.append(material)
    obj = bpy.data.objects.new(name, mesh)
    scene.collection.objects.link(obj)


def add_quad(name, corners, material):
    points = [corners[i:i + 3] for i in range(0, 12, 3)]
    add_mesh(name, points, [(0, 1, 2), (0, 2, 3)], material)


def add_block(name, x0, y0, x1, y1, h, material):
    points = [(x0, y0, 0), (x1, y0, 0), (x1, y1, 0), (x0, y1, 0),
              (x0, y0, h), (x1, y0, h), (x1, y1, h), (x0, y1, h)]
    indices = [4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4, 1, 2, 6,
               1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7]
    add_mesh(name, points, [tuple(indices[i:i + 3]) for i in range(0, len(indices), 3)],
             material)


white = diffuse("White", (0.73, 0.73, 0.73))
add_quad("Floor", [-1, 0, 0, 1, 0, 0, 1, 2, 0, -1, 2, 0], white)
add_quad("Ceiling", [-1, 0, 2, -1, 2, 2, 1, 2, 2, 1, 0, 2], white)
add_quad("Back", [-1, 2, 0, 1, 2, 0, 1, 2, 2, -1, 2, 2], white)
add_quad("Left", [-1, 0, 0, -1, 2, 0, -1, 2, 2, -1, 0, 2], diffuse("Red", (0.63, 0.065, 0.05)))
add_quad("Right", [1, 0, 0, 1, 0, 2, 1, 2, 2, 1, 2, 0], diffuse("Green", (0.14, 0.45, 0.09)))
add_block("Short", -0.65, 0.35, -0.05, 0.95, 0.6, white)
add_block("Tall", 0.1, 0.9, 0.7, 1.5, 1.2, white)
add_quad("Lamp", [-0.25, 0.75, 1.99, -0.25, 1.25, 1.99, 0.25, 1.25, 1.99, 0.25, 0.75, 1.99],
         lamp_material((0.78, 0.78, 0.78), radiance))

# The bench's pinhole camera: at (0, -3.4, 1) looking along +y, 25 mm film at 25 mm focal length.
camera_data = bpy.data.cameras.new("Camera")
camera_data.sensor_fit = "HORIZONTAL"
camera_data.angle = 2.0 * math.atan(0.5)
camera = bpy.data.objects.new("Camera", camera_data)
camera.location = (0.0, -3.4, 1.0)
camera.rotation_euler = (math.pi / 2, 0.0, 0.0)
scene.collection.objects.link(camera)
scene.camera = camera

world = bpy.data.worlds.new("Black")
world.use_nodes = True
world.node_tree.nodes["Background"].inputs["Strength"].default_value = 0.0
scene.world = world

scene.render.engine = "CYCLES"
cycles = scene.cycles
cycles.device = "CPU"
cycles.samples = samples
cycles.use_adaptive_sampling = False
cycles.use_denoising = False
cycles.sample_clamp_direct = 0.0
cycles.sample_clamp_indirect = 0.0
cycles.light_sampling_threshold = 0.0
cycles.max_bounces = 5
cycles.diffuse_bounces = 5
cycles.glossy_bounces = 0
cycles.transmission_bounces = 0
cycles.volume_bounces = 0
cycles.transparent_max_bounces = 0
cycles.caustics_reflective = False
cycles.caustics_refractive = False
cycles.seed = seed
cycles.pixel_filter_type = filter_type
cycles.filter_width = filter_width
scene.render.threads_mode = "FIXED"
scene.render.threads = threads
scene.render.resolution_x = size
scene.render.resolution_y = size
scene.render.resolution_percentage = 100
scene.render.use_persistent_data = False
scene.view_settings.view_transform = "Standard"
scene.view_settings.look = "None"
scene.view_settings.exposure = 0.0
scene.view_settings.gamma = 1.0
scene.render.image_settings.file_format = "OPEN_EXR"
scene.render.image_settings.color_depth = "32"

exr = os.path.join(tempfile.mkdtemp(), "cycles.exr")
scene.render.filepath = exr
bpy.ops.render.render(write_still=True)
image = bpy.data.images.load(exr)
rgba = image.pixels[:]
rgb = array.array("f")
# Blender's rows run from the bottom up.
for row in range(size - 1, -1, -1):
    line = rgba[row * size * 4:(row + 1) * size * 4]
    for x in range(size):
        rgb.extend(line[x * 4:x * 4 + 3])
with open(out_name, "wb") as out:
    rgb.tofile(out)
os.remove(exr)
