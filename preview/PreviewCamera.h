#pragma once
// The preview's orbit camera: a target point, a distance, a heading and an elevation, and
// a vertical view angle. No widget in here; the preview turns mouse and keys into these
// operations and asks for the matrices when it draws or picks.
#include <QMatrix4x4>
#include <QVector3D>

// An axis-aligned box; empty until a point is added.
struct TPreviewBounds {
    QVector3D Min{1, 1, 1}, Max{-1, -1, -1};

    bool Empty() const { return Min.x() > Max.x(); }
    void Add(const QVector3D& point);
    QVector3D Centre() const { return (Min + Max) * 0.5f; }
    float Radius() const { return Empty() ? 0.0f : (Max - Min).length() * 0.5f; }
};

class TPreviewCamera {
public:
    static constexpr float DefaultHeading = 30.0f;    // degrees, about +Y, from +Z toward +X
    static constexpr float DefaultElevation = 20.0f;  // degrees above the ground plane
    static constexpr float DefaultViewAngle = 40.0f;  // vertical, degrees

    // Looks at the whole box from the default direction; aspect is width / height.
    void Fit(const TPreviewBounds& bounds, float aspect);
    // Puts the eye at eye looking at target with +Y up (the eye never straight above).
    void LookAt(const QVector3D& eye, const QVector3D& target, float viewAngle);

    // Turns around the target by degrees; the elevation stays within ±89.
    void Orbit(float headingDegrees, float elevationDegrees);
    // Moves eye and target along the view plane by fractions of the visible height.
    void Pan(float right, float up);
    // Moves toward the target: factor below 1 comes closer.
    void Zoom(float factor);

    QVector3D Eye() const;
    QVector3D Target() const { return FTarget; }
    float ViewAngle() const { return FViewAngle; }
    float Distance() const { return FDistance; }
    float Heading() const { return FHeading; }
    float Elevation() const { return FElevation; }

    QMatrix4x4 View() const;
    // Near and far planes hold everything within sceneRadius of the target.
    QMatrix4x4 Projection(float aspect, float sceneRadius) const;

private:
    QVector3D FTarget{0, 0, 0};
    float FDistance = 10.0f;
    float FHeading = DefaultHeading;
    float FElevation = DefaultElevation;
    float FViewAngle = DefaultViewAngle;
};
