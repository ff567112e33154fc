/*
 * Turns a target point, a distance and two angles into an eye position and the matrices for
 * drawing. Fit and LookAt replace the whole state; Orbit, Pan and Zoom change parts of it. View,
 * Projection and Eye compute from that state on each call, so nothing needs refreshing after a
 * change.
 */
#include "PreviewCamera.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

void TPreviewBounds::Add(const QVector3D& point)
{
    // An infinite coordinate would stay in the box for good, and a NaN first point would make
    // Empty() false and block later comparisons.
    if (!std::isfinite(point.x()) || !std::isfinite(point.y()) || !std::isfinite(point.z()))
        return;
    if (Empty()) {
        Min = Max = point;
        return;
    }
    Min = QVector3D(std::min(Min.x(), point.x()), std::min(Min.y(), point.y()),
                    std::min(Min.z(), point.z()));
    Max = QVector3D(std::max(Max.x(), point.x()), std::max(Max.y(), point.y()),
                    std::max(Max.z(), point.z()));
}

void TPreviewCamera::Fit(const TPreviewBounds& bounds, float aspect)
{
    FHeading = DefaultHeading;
    FElevation = DefaultElevation;
    FViewAngle = DefaultViewAngle;
    FTarget = bounds.Empty() ? QVector3D(0, 0, 0) : bounds.Centre();
    const float radius = std::max(bounds.Radius(), 1e-3f);
    // The narrower of the two view angles must hold the bounding sphere.
    const float half = qDegreesToRadians(FViewAngle) * 0.5f;
    // At aspect 0.5 and 40 degrees, half is 20 degrees and narrow about 10.3, which puts the eye
    // almost twice as far away.
    const float narrow =
        aspect >= 1.0f ? half : std::atan(std::tan(half) * std::max(aspect, 1e-3f));
    FDistance = radius / std::sin(narrow) * 1.05f;
}

void TPreviewCamera::LookAt(const QVector3D& eye, const QVector3D& target, float viewAngle)
{
    const QVector3D d = eye - target;
    FTarget = target;
    FDistance = std::max(d.length(), 1e-6f);
    FElevation = qRadiansToDegrees(std::asin(std::clamp(d.y() / FDistance, -1.0f, 1.0f)));
    FHeading = qRadiansToDegrees(std::atan2(d.x(), d.z()));
    FViewAngle = viewAngle;
}

void TPreviewCamera::Orbit(float headingDegrees, float elevationDegrees)
{
    FHeading = std::remainder(FHeading + headingDegrees, 360.0f);
    // At 90 degrees the line of sight would be parallel to the +Y up vector that View passes to
    // lookAt.
    FElevation = std::clamp(FElevation + elevationDegrees, -89.0f, 89.0f);
}

void TPreviewCamera::Pan(float right, float up)
{
    const QMatrix4x4 view = View();
    // The rows of the view rotation are the camera's own axes in world space.
    const QVector3D rightAxis(view(0, 0), view(0, 1), view(0, 2));
    const QVector3D upAxis(view(1, 0), view(1, 1), view(1, 2));
    const float height = 2.0f * FDistance * std::tan(qDegreesToRadians(FViewAngle) * 0.5f);
    FTarget += (rightAxis * right + upAxis * up) * height;
}

void TPreviewCamera::Zoom(float factor)
{
    if (std::isfinite(factor) && factor > 0.0f)
        FDistance = std::clamp(FDistance * factor, 1e-6f, 1e12f);
}

QVector3D TPreviewCamera::Eye() const
{
    const float h = qDegreesToRadians(FHeading);
    const float e = qDegreesToRadians(FElevation);
    const QVector3D direction(std::cos(e) * std::sin(h), std::sin(e), std::cos(e) * std::cos(h));
    return FTarget + direction * FDistance;
}

QMatrix4x4 TPreviewCamera::View() const
{
    QMatrix4x4 m;
    m.lookAt(Eye(), FTarget, QVector3D(0, 1, 0));
    return m;
}

QMatrix4x4 TPreviewCamera::Projection(float aspect, float sceneRadius) const
{
    // The far plane reaches past the scene and its grid; the near plane keeps enough
    // depth precision for the scene without cutting into it.
    const float reach = std::max(sceneRadius, 1e-3f) * 1.05f;
    const float farPlane = FDistance + reach;
    // With the eye inside the scene the difference is zero or negative, which a perspective matrix
    // cannot take.
    const float nearPlane = std::max(FDistance - reach, farPlane * 1e-4f);
    QMatrix4x4 m;
    m.perspective(FViewAngle, std::max(aspect, 1e-6f), nearPlane, farPlane);
    return m;
}
