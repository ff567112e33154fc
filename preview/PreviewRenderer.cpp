/*
 * Draws a preview scene with OpenGL 2.1 and finds the mesh or joint under a pixel by drawing
 * element numbers as colours. Initialize makes the programs and the grid, Upload takes a scene,
 * and Render and Pick then draw it through the same mesh, skeleton and projection code until
 * Release. Mesh corners stay in the scene's arrays and are passed to GL from there, so the scene
 * must outlive its use here; skeleton and grid go into GL buffers. Calls that reach GL need the
 * context current.
 */
#include "PreviewRenderer.h"

#include "Errors.h"
#include "PreviewTexture.h"

#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QOpenGLVersionFunctionsFactory>

#include <algorithm>
#include <cmath>

const QVector4D PreviewHighlightColour(1.0f, 0.55f, 0.1f, 1.0f);
const QVector4D PreviewBackground(0.2f, 0.2f, 0.22f, 1.0f);

namespace {

const QVector4D BoneColour(0.95f, 0.9f, 0.35f, 1.0f);
const QVector4D JointColour(0.3f, 0.85f, 1.0f, 1.0f);
const QVector4D GridColour(0.42f, 0.42f, 0.45f, 1.0f);
const QVector4D AxisColours[3] = {
    {0.9f, 0.25f, 0.25f, 1}, {0.3f, 0.85f, 0.3f, 1}, {0.3f, 0.45f, 1.0f, 1}};
constexpr float JointSize = 7.0f;
constexpr float LitJointSize = 11.0f;
constexpr float PickJointSize = 13.0f;       // a click need not hit the marker's centre
// A multiple of three, so that no batch splits a triangle: 24576 indices make 8192 whole
// triangles.
constexpr std::size_t DrawBatch = 3 * 8192;  // indices per draw call

// Attribute slots shared by both programs.
constexpr int PositionSlot = 0;
constexpr int NormalSlot = 1;
constexpr int TexCoordSlot = 2;

// The position goes through view space in a step of its own, because the fragment shader derives
// face normals from it.
const char* const MeshVertexShader = R"(#version 120
attribute vec3 aPosition;
attribute vec3 aNormal;
attribute vec2 aTexCoord;
uniform mat4 uModelView;
uniform mat4 uProjection;
uniform mat3 uNormalMatrix;
varying vec3 vViewPosition;
varying vec3 vNormal;
varying vec2 vTexCoord;
void main()
{
    vec4 p = uModelView * vec4(aPosition, 1.0);
    vViewPosition = p.xyz;
    vNormal = uNormalMatrix * aNormal;
    vTexCoord = aTexCoord;
    gl_Position = uProjection * p;
}
)";

// A head light: the side facing the eye is brightest, either side of a face is lit.
// Without normals the face's own normal comes from the screen-space derivatives.
const char* const MeshFragmentShader = R"(#version 120
uniform vec4 uColour;
uniform bool uHasNormals;
uniform bool uTextured;
uniform sampler2D uTexture;
uniform vec4 uHighlight;
varying vec3 vViewPosition;
varying vec3 vNormal;
varying vec2 vTexCoord;
void main()
{
    vec3 n = uHasNormals ? vNormal : cross(dFdx(vViewPosition), dFdy(vViewPosition));
    float len = length(n);
    n = len > 0.0 ? n / len : vec3(0.0, 0.0, 1.0);
    vec3 toLight = normalize(vec3(0.3, 0.4, 1.0));
    float light = 0.35 + 0.65 * abs(dot(n, toLight));
    vec4 base = uColour;
    if (uTextured)
        base *= texture2D(uTexture, vTexCoord);
    vec3 c = mix(base.rgb * light, uHighlight.rgb * light, uHighlight.a);
    gl_FragColor = vec4(c, 1.0);
}
)";

// For the grid, the skeleton and picking: the colour comes out unlit and unmixed, which picking
// relies on to read a number back.
const char* const FlatVertexShader = R"(#version 120
attribute vec3 aPosition;
uniform mat4 uMvp;
void main()
{
    gl_Position = uMvp * vec4(aPosition, 1.0);
}
)";

const char* const FlatFragmentShader = R"(#version 120
uniform vec4 uColour;
void main()
{
    gl_FragColor = uColour;
}
)";

std::unique_ptr<QOpenGLShaderProgram> MakeProgram(const char* vertex, const char* fragment)
{
    auto program = std::make_unique<QOpenGLShaderProgram>();
    program->addShaderFromSourceCode(QOpenGLShader::Vertex, vertex);
    program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragment);
    // Slots take effect at the next link, so they are bound before it. The flat program has no
    // normal or texture coordinate; GL accepts a binding for a name the shader lacks.
    program->bindAttributeLocation("aPosition", PositionSlot);
    program->bindAttributeLocation("aNormal", NormalSlot);
    program->bindAttributeLocation("aTexCoord", TexCoordSlot);
    if (!program->link())
        throw Exception("3D preview: " + program->log().toStdString());
    return program;
}

bool Finite(const TPreviewVec3& v)
{
    return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z);
}

bool AllFinite(std::span<const TPreviewVec3> values)
{
    return std::all_of(values.begin(), values.end(), Finite);
}

QMatrix4x4 MatrixOf(const TPreviewMatrix& m)
{
    // The source runs column by column: its values 12 to 14 are read as the last row and end up,
    // transposed, in the last column, where a translation belongs.
    return QMatrix4x4(m.data()).transposed();  // QMatrix4x4 takes rows
}

// Element numbers as colours: 0 is nothing, meshes from 1, joints after the meshes.
QVector4D ColourOfNumber(std::uint32_t n)
{
    // The low byte goes into red, as Pick expects when it puts the number together again: 300 is
    // 0x12C, so red is 44 and green 1. Three bytes hold numbers up to 16777215.
    return QVector4D(float(n & 0xFF) / 255.0f, float((n >> 8) & 0xFF) / 255.0f,
                     float((n >> 16) & 0xFF) / 255.0f, 1.0f);
}

// Rounds x, which must be above zero, up to 1, 2 or 5 times a power of ten. For 0.37 the power is
// 0.1, and 0.1 and 0.2 are too small, so the step is 0.5; for 7 none of the three reaches and the
// result is 10.
float NiceStep(float x)
{
    const float p = std::pow(10.0f, std::floor(std::log10(x)));
    for (float m : {1.0f, 2.0f, 5.0f})
        if (m * p >= x)
            return m * p;
    return 10.0f * p;
}

}  // namespace

QSurfaceFormat PreviewSurfaceFormat()
{
    QSurfaceFormat format;
    format.setVersion(2, 1);
    format.setDepthBufferSize(24);
    // DrawMeshes culls small triangles only on a target without multisampling, so none is asked
    // for.
    format.setSamples(0);
    return format;
}

// Gives nothing when the mesh's own index array can be drawn as it stands, which spares a copy;
// otherwise gives the corners of the triangles whose three positions exist and are finite. An
// empty vector therefore means that no triangle is left, not that the mesh is sound.
std::optional<std::vector<std::uint32_t>> DrawableIndices(const TPreviewMesh& mesh)
{
    const std::size_t count = mesh.Positions.size();
    const std::size_t whole = mesh.Indices.size() / 3 * 3;
    // One pass over the positions first, so that sound meshes need no lookup per corner.
    const bool allFinite = AllFinite(mesh.Positions);
    auto good = [&](std::uint32_t i) {
        // The range check must come first, as it guards the lookup behind it.
        return i < count && (allFinite || Finite(mesh.Positions[i]));
    };
    std::size_t first = 0;
    while (first < whole && good(mesh.Indices[first]) && good(mesh.Indices[first + 1]) &&
           good(mesh.Indices[first + 2]))
        first += 3;
    // Compared with the full size, not with whole: seven good indices stop at 6 and take the
    // copying path, which drops the odd one. An empty index list counts as sound.
    if (first == mesh.Indices.size())
        return std::nullopt;
    std::vector<std::uint32_t> out(mesh.Indices.begin(),
                                   mesh.Indices.begin() + std::ptrdiff_t(first));
    for (std::size_t t = first; t < whole; t += 3)
        if (good(mesh.Indices[t]) && good(mesh.Indices[t + 1]) && good(mesh.Indices[t + 2]))
            out.insert(out.end(), mesh.Indices.begin() + std::ptrdiff_t(t),
                       mesh.Indices.begin() + std::ptrdiff_t(t + 3));
    return out;
}

// Makes no GL call, so it can run on the builder's thread ahead of Upload. The result has one
// entry per mesh in the scene's order, with default values for a mesh that has nothing to draw.
std::vector<TPreviewMeshPrep> PrepareMeshes(const TPreviewScene& scene)
{
    std::vector<TPreviewMeshPrep> prepared(scene.Meshes.size());
    for (std::size_t i = 0; i < scene.Meshes.size(); ++i) {
        const TPreviewMesh& mesh = scene.Meshes[i];
        TPreviewMeshPrep& prep = prepared[i];
        prep.Drawable = DrawableIndices(mesh);
        if (prep.Drawable ? prep.Drawable->empty() : mesh.Indices.empty())
            continue;  // nothing to draw
        // One bad or missing normal gives up the whole array; the shader then works out face
        // normals itself.
        prep.Normals = mesh.Normals.size() == mesh.Positions.size() && AllFinite(mesh.Normals);
        // Takes in finite positions that no triangle uses too, so box and reach may be larger than
        // what is drawn but not smaller. Both are in the mesh's own space, before World.
        for (const TPreviewVec3& p : mesh.Positions)
            if (Finite(p)) {
                prep.Box.Add(QVector3D(p.X, p.Y, p.Z));
                prep.Reach = std::max({prep.Reach, std::abs(p.X), std::abs(p.Y), std::abs(p.Z)});
            }
    }
    return prepared;
}

// Drawn from the scene's arrays where they lie, which the culling reads every frame.
struct TPreviewRenderer::TGpuMesh {
    // Views into the uploaded scene, not copies: its arrays must stay in place until the next
    // ClearScene.
    std::span<const TPreviewVec3> Positions, Normals,
        TexCoords;  // normals and texture vertices may be empty
    std::span<const std::uint32_t> Indices;
    std::vector<std::uint32_t>
        Drawable;     // the corners kept of a damaged mesh, which Indices then views
    float Reach = 0;  // the largest coordinate, for the culling's error bound
    QMatrix4x4 World;
    QVector4D Colour;
    std::unique_ptr<QOpenGLTexture> Texture;
};

// Defined here, where TGpuMesh is a complete type. The destructor does not delete the GL buffers,
// which are plain numbers; Release does that and has to be called first, with the context current.
TPreviewRenderer::TPreviewRenderer() = default;
TPreviewRenderer::~TPreviewRenderer() = default;

int TPreviewRenderer::MeshCount() const
{
    return int(FMeshes.size());
}

void TPreviewRenderer::Initialize()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    F = context ? QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context) : nullptr;
    if (!F || !F->initializeOpenGLFunctions())
        throw Exception("3D preview: OpenGL 2.1 is not available");
    FMeshProgram = MakeProgram(MeshVertexShader, MeshFragmentShader);
    FFlatProgram = MakeProgram(FlatVertexShader, FlatFragmentShader);
    // New programs have not drawn yet, so the next Render warms them up again.
    FWarmed = false;
    BuildGrid();
}

// Does nothing before Initialize or when called a second time, since F is null then. ClearScene
// must run while F is still set, as it deletes the skeleton's buffer through it.
void TPreviewRenderer::Release()
{
    if (!F)
        return;
    ClearScene();
    if (FGridBuffer)
        F->glDeleteBuffers(1, &FGridBuffer);
    FGridBuffer = 0;
    FMeshProgram.reset();
    FFlatProgram.reset();
    F = nullptr;
}

// Drops what Upload made and leaves the programs and the grid, so that an empty preview can still
// be drawn. Zeroed buffer numbers and counts make the skeleton drawing skip itself.
void TPreviewRenderer::ClearScene()
{
    for (TGpuMesh& m : FMeshes)
        m.Texture.reset();
    FMeshes.clear();
    FCuller.Release();
    FMeshBytes = 0;
    FBounds = {};
    if (FSkeletonBuffer)
        F->glDeleteBuffers(1, &FSkeletonBuffer);
    FSkeletonBuffer = 0;
    FBoneOfJoint.clear();
    FPointOfJoint.clear();
    FBoneVertices = FPointVertices = FJointCount = 0;
}

void TPreviewRenderer::Upload(const TPreviewScene& scene, std::vector<TPreviewMeshPrep> prepared)
{
    // Preparation that does not match the scene mesh for mesh, such as an empty vector, is done
    // here instead.
    if (prepared.size() != scene.Meshes.size())
        prepared = PrepareMeshes(scene);
    // Must come before the loop, which adds to FMeshBytes and FBounds from their cleared state.
    ClearScene();
    FMeshes.reserve(scene.Meshes.size());
    for (std::size_t i = 0; i < scene.Meshes.size(); ++i) {
        const TPreviewMesh& mesh = scene.Meshes[i];
        TPreviewMeshPrep& prep = prepared[i];
        TGpuMesh& gpu = FMeshes.emplace_back();
        gpu.World = MatrixOf(mesh.World);
        gpu.Colour = QVector4D(mesh.Colour[0], mesh.Colour[1], mesh.Colour[2], 1.0f);
        if (prep.Drawable) {
            gpu.Drawable = std::move(*prep.Drawable);
            // Viewed after the move, so that the span points into the vector this entry owns.
            gpu.Indices = gpu.Drawable;
            // Only copied corners are counted; a sound mesh borrows the scene's array and adds
            // nothing.
            FMeshBytes += std::int64_t(gpu.Indices.size_bytes());
        } else {
            gpu.Indices = mesh.Indices;
        }
        if (gpu.Indices.empty())
            continue;  // nothing to draw, but the mesh keeps its number for picking
        gpu.Positions = mesh.Positions;
        if (prep.Normals)
            gpu.Normals = mesh.Normals;
        // A texture needs one coordinate per position and an image that loads. Failing either,
        // Texture stays null and the mesh is drawn in its plain colour.
        if (mesh.TexCoords.size() == mesh.Positions.size() && !mesh.TexturePath.empty()) {
            const QImage image = PreviewTextureImage(mesh.TexturePath);
            if (!image.isNull()) {
                // GL's t runs from the first row uploaded: the image's bottom row unless v
                // counts from the top.
                gpu.Texture =
                    std::make_unique<QOpenGLTexture>(scene.UvFromTop ? image : image.mirrored());
                // Coordinates outside 0 to 1 tile the image instead of smearing its edge.
                gpu.Texture->setWrapMode(QOpenGLTexture::Repeat);
                gpu.TexCoords = mesh.TexCoords;
            }
        }
        // The corners of the box where the mesh stands.
        gpu.Reach = prep.Reach;
        // The three low bits of corner choose Max or Min per axis: corner 5, binary 101, takes Max
        // x, Min y and Max z. Mapping the eight corners gives bounds that hold the turned mesh
        // without visiting its positions again, though they may be looser than the mesh.
        const TPreviewBounds& box = prep.Box;
        for (int corner = 0; corner < 8 && !box.Empty(); ++corner)
            FBounds.Add(gpu.World.map(QVector3D(corner & 1 ? box.Max.x() : box.Min.x(),
                                                corner & 2 ? box.Max.y() : box.Min.y(),
                                                corner & 4 ? box.Max.z() : box.Min.z())));
    }

    // Bones as line pairs first, joint markers after them.
    std::vector<TPreviewVec3> points;
    const std::size_t joints = scene.Joints.size();
    FJointCount = int(joints);
    // -1 stands for a joint without a bone or without a marker; DrawSkeleton tests for it before
    // drawing.
    FBoneOfJoint.assign(joints, -1);
    FPointOfJoint.assign(joints, -1);
    for (std::size_t j = 0; j < joints; ++j) {
        const TPreviewJoint& joint = scene.Joints[j];
        const int parent = joint.Parent;
        // A root, a parent number out of range, a joint that is its own parent and a position that
        // is not finite at either end give no bone.
        if (!Finite(joint.Position) || parent < 0 || std::size_t(parent) >= joints ||
            std::size_t(parent) == j || !Finite(scene.Joints[std::size_t(parent)].Position))
            continue;
        FBoneOfJoint[j] = int(points.size());
        points.push_back(joint.Position);
        points.push_back(scene.Joints[std::size_t(parent)].Position);
    }
    // Where the bones end the markers begin. A chain of three finite joints has two bones in
    // vertices 0 to 3 and its markers in 4 to 6.
    FBoneVertices = int(points.size());
    for (std::size_t j = 0; j < joints; ++j) {
        const TPreviewVec3& p = scene.Joints[j].Position;
        if (!Finite(p))
            continue;
        FPointOfJoint[j] = int(points.size());
        points.push_back(p);
        // Joints count toward the bounds, so a scene without meshes still has an extent.
        FBounds.Add(QVector3D(p.X, p.Y, p.Z));
    }
    FPointVertices = int(points.size()) - FBoneVertices;
    if (!points.empty()) {
        F->glGenBuffers(1, &FSkeletonBuffer);
        F->glBindBuffer(GL_ARRAY_BUFFER, FSkeletonBuffer);
        F->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(points.size() * sizeof(TPreviewVec3)),
                        points.data(), GL_STATIC_DRAW);
        F->glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    // The grid's size follows from FBounds, so it is made anew once the bounds are complete.
    BuildGrid();
}

void TPreviewRenderer::BuildGrid()
{
    // Lines on the ground plane through the origin, wide enough for the scene.
    float reach = 1.0f;
    if (!FBounds.Empty())
        for (float v : {FBounds.Min.x(), FBounds.Min.z(), FBounds.Max.x(), FBounds.Max.z()})
            reach = std::max(reach, std::abs(v));
    reach = std::max(reach, FBounds.Radius());
    // Keeps the step and line count below within what float and int can hold.
    if (!std::isfinite(reach) || reach > 1e30f)
        reach = 1.0f;
    // A reach of 3.7 asks for a step of at least 0.37 and gets 0.5; 7.4 steps round up to 8 lines
    // on either side, so half is 4. That makes 17 positions with two lines each, or 68 vertices.
    const float step = NiceStep(reach / 10.0f);
    const int lines = std::min(int(std::ceil(reach / step)), 50);
    const float half = float(lines) * step;
    FGridHalf = half;
    std::vector<TPreviewVec3> v;
    for (int i = -lines; i <= lines; ++i) {
        const float at = float(i) * step;
        v.push_back({at, 0, -half});
        v.push_back({at, 0, half});
        v.push_back({-half, 0, at});
        v.push_back({half, 0, at});
    }
    // Counted before the axes are added: Render draws the grid up to here and finds the x, y and z
    // axes as the three vertex pairs that follow.
    FGridVertices = int(v.size());
    const float axis = half * 0.5f;
    v.push_back({0, 0, 0});
    v.push_back({axis, 0, 0});
    v.push_back({0, 0, 0});
    v.push_back({0, axis, 0});
    v.push_back({0, 0, 0});
    v.push_back({0, 0, axis});
    // The buffer is made once and refilled on later calls.
    if (!FGridBuffer)
        F->glGenBuffers(1, &FGridBuffer);
    F->glBindBuffer(GL_ARRAY_BUFFER, FGridBuffer);
    F->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * sizeof(TPreviewVec3)), v.data(),
                    GL_STATIC_DRAW);
    F->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Shared by Render and Pick, so that a pixel picked shows the same point as the pixel drawn.
QMatrix4x4 TPreviewRenderer::ProjectionFor(const TPreviewCamera& camera, QSize viewport) const
{
    const float aspect =
        float(std::max(viewport.width(), 1)) / float(std::max(viewport.height(), 1));
    // Everything drawn lies within this distance of the target: the scene and the grid.
    float reach = FGridHalf * 1.42f + camera.Target().length();
    if (!FBounds.Empty())
        reach = std::max(reach, (FBounds.Centre() - camera.Target()).length() + FBounds.Radius());
    return camera.Projection(aspect, reach);
}

// Draws lines or points, as mode says, from a buffer of tightly packed positions. The caller must
// have bound FFlatProgram, since uniforms are set on the bound program.
void TPreviewRenderer::DrawLines(std::uint32_t buffer, int first, int count, unsigned mode,
                                 const QMatrix4x4& mvp, const QVector4D& colour)
{
    if (!buffer || count <= 0)
        return;
    FFlatProgram->setUniformValue("uMvp", mvp);
    FFlatProgram->setUniformValue("uColour", colour);
    F->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    F->glEnableVertexAttribArray(PositionSlot);
    F->glVertexAttribPointer(PositionSlot, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    F->glDrawArrays(mode, first, count);
    F->glDisableVertexAttribArray(PositionSlot);
    // Has to be unbound: DrawMeshes passes plain memory addresses, which GL would take for offsets
    // into a buffer still bound.
    F->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// A null highlight means picking: meshes are then drawn flat in their numbers, without light,
// texture or wireframe.
void TPreviewRenderer::DrawMeshes(const QMatrix4x4& view, const QMatrix4x4& projection,
                                  QSize viewport, TPixelRect drawn, const TPreviewOptions& options,
                                  const TPreviewHighlight* highlight)
{
    if (options.CullBackFaces) {
        F->glEnable(GL_CULL_FACE);
        F->glCullFace(GL_BACK);
        F->glFrontFace(GL_CCW);
    }
    const bool pick = highlight == nullptr;
    // Picking fills the triangles even in wireframe, so a click between the lines still hits the
    // mesh.
    if (options.Wireframe && !pick)
        F->glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    // Every triangle goes to the driver for a wireframe, whose lines light pixels that the
    // triangles would not, and for a multisampled target, covered at sample points.
    GLint samples = 0;
    // Asks about the framebuffer bound now, which for Pick is its own target and not the window's.
    F->glGetIntegerv(GL_SAMPLE_BUFFERS, &samples);
    const bool cull = FCulling && samples == 0 && !(options.Wireframe && !pick);
    QOpenGLShaderProgram& program = pick ? *FFlatProgram : *FMeshProgram;
    program.bind();
    if (!pick) {
        program.setUniformValue("uProjection", projection);
        program.setUniformValue("uTexture", 0);
    }
    for (std::size_t i = 0; i < FMeshes.size(); ++i) {
        const TGpuMesh& m = FMeshes[i];
        if (m.Indices.empty())
            continue;
        const QMatrix4x4 modelView = view * m.World;
        if (pick) {
            program.setUniformValue("uMvp", projection * modelView);
            // The number comes from the mesh's place in FMeshes, so meshes skipped as empty still
            // use theirs up and a hit maps straight back to the scene.
            program.setUniformValue("uColour", ColourOfNumber(std::uint32_t(i) + 1));
        } else {
            // The highlight list may be shorter than the mesh list; meshes beyond its end are
            // unlit.
            const bool lit = i < highlight->Meshes.size() && highlight->Meshes[i];
            program.setUniformValue("uModelView", modelView);
            program.setUniformValue("uNormalMatrix", modelView.normalMatrix());
            program.setUniformValue("uColour", m.Colour);
            program.setUniformValue(
                "uHighlight",
                lit ? QVector4D(PreviewHighlightColour.toVector3D(), 0.6f) : QVector4D());
            program.setUniformValue("uHasNormals", !m.Normals.empty());
            program.setUniformValue("uTextured", m.Texture != nullptr);
        }
        F->glEnableVertexAttribArray(PositionSlot);
        // No buffer is bound, so GL reads straight from the scene's memory when the draw calls
        // below run.
        F->glVertexAttribPointer(PositionSlot, 3, GL_FLOAT, GL_FALSE, 0, m.Positions.data());
        if (!pick && !m.Normals.empty()) {
            F->glEnableVertexAttribArray(NormalSlot);
            F->glVertexAttribPointer(NormalSlot, 3, GL_FLOAT, GL_FALSE, 0, m.Normals.data());
        } else {
            // Without an array the shader gets this one constant for every vertex.
            F->glVertexAttrib3f(NormalSlot, 0, 0, 1);
        }
        if (!pick && m.Texture) {
            F->glEnableVertexAttribArray(TexCoordSlot);
            // Texture coordinates are stored as three floats, of which two are read; the stride
            // skips the third.
            F->glVertexAttribPointer(TexCoordSlot, 2, GL_FLOAT, GL_FALSE,
                                     GLsizei(sizeof(TPreviewVec3)), m.TexCoords.data());
            m.Texture->bind(0);
        } else {
            F->glVertexAttrib2f(TexCoordSlot, 0, 0);
        }
        auto draw = [this](std::span<const std::uint32_t> corners) {
            // In small batches, each sent on at once: the software renderer holds every batch
            // in memory until its threads have drawn it, and a few wait while they are busy.
            for (std::size_t first = 0; first < corners.size(); first += DrawBatch) {
                // With 60000 corners the batches are 24576, 24576 and 10848.
                F->glDrawElements(GL_TRIANGLES,
                                  GLsizei(std::min<std::size_t>(DrawBatch, corners.size() - first)),
                                  GL_UNSIGNED_INT, corners.data() + first);
                F->glFlush();
            }
        };
        if (!cull) {
            draw(m.Indices);
        } else {
            // The culler needs corners at finite positions, which DrawableIndices has seen to. Its
            // parts are overwritten by the next Cull, so they are drawn before the loop goes on,
            // and in order, which keeps ties in depth as they were.
            FCuller.Cull(m.Positions, m.Reach, m.Indices, modelView, projection, viewport, drawn);
            for (const std::vector<std::uint32_t>& part : FCuller.Parts())
                draw(part);
        }
        // An array left enabled would be read by the next mesh, which may have no normals or
        // texture coordinates of its own.
        F->glDisableVertexAttribArray(NormalSlot);
        F->glDisableVertexAttribArray(TexCoordSlot);
        F->glDisableVertexAttribArray(PositionSlot);
        if (m.Texture)
            m.Texture->release(0);
    }
    program.release();
    // Fill mode and culling go back to their defaults whatever the options were, so that later
    // drawing does not inherit them.
    F->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    F->glDisable(GL_CULL_FACE);
}

// With a highlight it draws bones, markers and then the lit joint; with null, for picking, only
// the markers, larger and in their numbers. Bones cannot be picked.
void TPreviewRenderer::DrawSkeleton(const QMatrix4x4& mvp, const TPreviewHighlight* highlight)
{
    if (!FSkeletonBuffer)
        return;
    FFlatProgram->bind();
    if (highlight) {
        F->glLineWidth(1.5f);
        DrawLines(FSkeletonBuffer, 0, FBoneVertices, GL_LINES, mvp, BoneColour);
        F->glPointSize(JointSize);
        DrawLines(FSkeletonBuffer, FBoneVertices, FPointVertices, GL_POINTS, mvp, JointColour);
        // A joint out of range, such as -1, lights nothing. The lit bone and marker are drawn a
        // second time and show on top because both callers have turned the depth test off.
        const int j = highlight->Joint;
        if (j >= 0 && j < FJointCount) {
            F->glLineWidth(3.0f);
            if (FBoneOfJoint[std::size_t(j)] >= 0)
                DrawLines(FSkeletonBuffer, FBoneOfJoint[std::size_t(j)], 2, GL_LINES, mvp,
                          PreviewHighlightColour);
            F->glPointSize(LitJointSize);
            if (FPointOfJoint[std::size_t(j)] >= 0)
                DrawLines(FSkeletonBuffer, FPointOfJoint[std::size_t(j)], 1, GL_POINTS, mvp,
                          PreviewHighlightColour);
        }
        F->glLineWidth(1.0f);
    } else {
        F->glPointSize(PickJointSize);
        // The colour is a uniform, so each numbered marker takes a draw call of its own.
        for (int j = 0; j < FJointCount; ++j)
            if (FPointOfJoint[std::size_t(j)] >= 0)
                DrawLines(FSkeletonBuffer, FPointOfJoint[std::size_t(j)], 1, GL_POINTS, mvp,
                          ColourOfNumber(std::uint32_t(FMeshes.size() + std::size_t(j)) + 1));
    }
    F->glPointSize(1.0f);
    FFlatProgram->release();
}

void TPreviewRenderer::WarmUp()
{
    // The software renderer compiles its shaders for the state they are drawn in on their
    // first draw: a triangle of no area, with normals and without a texture, has it done on
    // the first frame, empty or not, rather than on the first frame of a model.
    static const float corners[9] = {};
    FMeshProgram->bind();
    F->glEnableVertexAttribArray(PositionSlot);
    F->glVertexAttribPointer(PositionSlot, 3, GL_FLOAT, GL_FALSE, 0, corners);
    F->glEnableVertexAttribArray(NormalSlot);
    F->glVertexAttribPointer(NormalSlot, 3, GL_FLOAT, GL_FALSE, 0, corners);
    F->glVertexAttrib2f(TexCoordSlot, 0, 0);
    F->glDrawArrays(GL_TRIANGLES, 0, 3);
    F->glDisableVertexAttribArray(NormalSlot);
    F->glDisableVertexAttribArray(PositionSlot);
    FMeshProgram->release();
}

void TPreviewRenderer::Render(const TPreviewCamera& camera, QSize viewport,
                              const TPreviewOptions& options, const TPreviewHighlight& highlight)
{
    F->glViewport(0, 0, viewport.width(), viewport.height());
    F->glClearColor(PreviewBackground.x(), PreviewBackground.y(), PreviewBackground.z(), 1.0f);
    F->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    F->glEnable(GL_DEPTH_TEST);
    // At equal depth the mesh drawn later wins. Pick uses the same rule, so it reports the mesh
    // that is seen.
    F->glDepthFunc(GL_LEQUAL);
    F->glDisable(GL_BLEND);
    if (!FWarmed) {
        WarmUp();
        FWarmed = true;
    }
    const QMatrix4x4 view = camera.View();
    const QMatrix4x4 projection = ProjectionFor(camera, viewport);
    const QMatrix4x4 mvp = projection * view;
    if (options.Grid) {
        FFlatProgram->bind();
        DrawLines(FGridBuffer, 0, FGridVertices, GL_LINES, mvp, GridColour);
        F->glLineWidth(2.0f);
        for (int axis = 0; axis < 3; ++axis)
            DrawLines(FGridBuffer, FGridVertices + 2 * axis, 2, GL_LINES, mvp, AxisColours[axis]);
        F->glLineWidth(1.0f);
        FFlatProgram->release();
    }
    if (options.Meshes)
        DrawMeshes(view, projection, viewport, {0, 0, viewport.width(), viewport.height()}, options,
                   &highlight);
    // The skeleton stays visible inside the meshes.
    F->glDisable(GL_DEPTH_TEST);
    if (options.Skeleton)
        DrawSkeleton(mvp, &highlight);
}

TPreviewHit TPreviewRenderer::Pick(const TPreviewCamera& camera, QSize viewport,
                                   const TPreviewOptions& options, QPoint pixel)
{
    if (pixel.x() < 0 || pixel.y() < 0 || pixel.x() >= viewport.width() ||
        pixel.y() >= viewport.height())
        return {};
    QOpenGLFunctions* f = QOpenGLContext::currentContext()->functions();
    // The preview may itself be drawing into a framebuffer other than 0, so the one bound is
    // remembered and bound again at the end.
    GLint previous = 0;
    F->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    // As large as the viewport, so that the projection puts things on the same pixels as in
    // Render.
    QOpenGLFramebufferObject target(viewport, QOpenGLFramebufferObject::CombinedDepthStencil);
    target.bind();
    F->glViewport(0, 0, viewport.width(), viewport.height());
    // Only the pixel asked for is drawn: a pick costs a fraction of a frame.
    const int row = viewport.height() - 1 - pixel.y();
    F->glEnable(GL_SCISSOR_TEST);
    // GL counts rows from the bottom: in a viewport 600 high, y 0 is row 599. The scissor limits
    // the clear as well as the drawing.
    F->glScissor(pixel.x(), row, 1, 1);
    // Black reads back as number 0, which stands for nothing hit.
    F->glClearColor(0, 0, 0, 0);
    F->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Dithering or blending would alter the colours, and with them the numbers they carry.
    F->glDisable(GL_DITHER);
    F->glDisable(GL_BLEND);
    F->glEnable(GL_DEPTH_TEST);
    F->glDepthFunc(GL_LEQUAL);
    const QMatrix4x4 view = camera.View();
    const QMatrix4x4 projection = ProjectionFor(camera, viewport);
    if (options.Meshes)
        DrawMeshes(view, projection, viewport, {pixel.x(), row, 1, 1}, options, nullptr);
    F->glDisable(GL_DEPTH_TEST);
    // Drawn last and without a depth test, so a joint wins over a mesh in front of it, just as it
    // shows in the picture.
    if (options.Skeleton)
        DrawSkeleton(projection * view, nullptr);
    std::uint8_t rgba[4] = {};
    F->glReadPixels(pixel.x(), row, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    F->glDisable(GL_SCISSOR_TEST);
    F->glEnable(GL_DITHER);
    f->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    const std::uint32_t n =
        std::uint32_t(rgba[0]) | std::uint32_t(rgba[1]) << 8 | std::uint32_t(rgba[2]) << 16;
    if (n == 0)
        return {};
    // Meshes hold the numbers from 1 to their count and joints follow. With three meshes, number 3
    // is mesh 2 and number 5 is joint 5 - 1 - 3 = 1.
    if (n <= FMeshes.size())
        return {hkMesh, int(n - 1)};
    if (n - 1 - FMeshes.size() < std::size_t(FJointCount))
        return {hkJoint, int(n - 1 - FMeshes.size())};
    return {};
}
