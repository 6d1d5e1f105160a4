// path_space_box.h: a box of Lambert walls lit by a square emitter under its ceiling, and an
// independent path tracer of it (its own sampling and roulette, next-event estimation of the
// square) that the path-space tracers are checked against. Shared by the tests and benches.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "environments/environment.h"
#include "foundation/accumulation_buffer.h"
#include "geometry/ray.h"
#include "lights/emittance.h"
#include "materials/whitted_material.h"
#include "path_space_scenes.h"

namespace vsdk::path_space_test {

/// The box [−1, 1]² × [2, 4] in front of the default camera (at the origin, looking along +z,
/// seeing exactly the face z = 2), walls of their own albedo, a square emitter of radiance
/// `radiance` facing down just under the ceiling (y = 1). The face toward the camera is open
/// (the Cornell box) or closed but for a square window of half-width `window` at its centre.
struct BoxSpec {
    RGB left{1, 0, 0}, right{0, 1, 0}, white{1, 1, 1};
    bool open = true;
    float window = 0.0f;      // half-width of the opening in the closed front face
    float lightHalf = 0.25f;  // half-width of the emitting square
    float radiance = 1.0f;    // its "Watts/sr/m2"
    float scale = 1.0f;       // every length multiplied (the image stays the same)
    bool whitted = false;     // walls of "Whitted Material" (diffuse only), else "Diffuse Material"
};

/// The closed box of albedo 0.95 (its side walls keep half of the other colours) with a
/// window of half its width toward the camera: light arrives after some twenty bounces.
inline BoxSpec ClosedBox(float scale) {
    BoxSpec closed;
    closed.left = RGB(0.95f, 0.5f, 0.5f);
    closed.right = RGB(0.5f, 0.95f, 0.5f);
    closed.white = RGB(0.95f, 0.95f, 0.95f);
    closed.open = false;
    closed.window = 0.5f;
    closed.scale = scale;
    return closed;
}

inline Handle<Material> LambertColor(const RGB& rho) {
    auto* material = new DiffuseMaterial();
    material->SetChildByName("./Reflectance/", Constant(rho), ModuleType::kAny);
    material->Prepare();
    return Handle<Material>(material);
}

/// A "Whitted Material" with a diffuse component alone.
inline Handle<Material> WhittedDiffuse(const RGB& rho) {
    auto* material =
        new WhittedMaterial({}, Handle<Texture>(new ConstantTexture(rho)), {}, {}, {}, 128, 1, 0);
    material->Prepare();
    return Handle<Material>(material);
}

inline Handle<Emittance> DiffuseLightOf(float radiance) {
    auto* light = new DiffuseLight();
    light->SetChildByName("./Radiance/", Constant(RGB(1, 1, 1)), ModuleType::kAny);
    light->SetParameter("Unit", ParameterValue("Watts/sr/m2"), nullptr);
    light->SetParameter("Power", ParameterValue::Real(radiance), nullptr);
    return Handle<Emittance>(light);
}

/// A quad a b c d (in order round its edge) whose front is the side of (b − a) × (c − a).
inline Handle<Model> Quad(const Point3D& a, const Point3D& b, const Point3D& c, const Point3D& d,
                          const Handle<Material>& material, const Handle<Emittance>& emittance = {},
                          const char* label = "") {
    return MeshModel({a, b, c, d}, {0, 1, 2, 0, 2, 3}, material, emittance, label);
}

/// What the reference tracer needs to know of the box: each wall's albedo, the emitter.
struct BoxModels {
    std::map<const Model*, RGB> albedo;
    const Model* emitter = nullptr;
    float lightHalf = 0.25f;
    float lightY = 0.999f;
    float lightZ = 3.0f;
    float radiance = 1.0f;
};

/// Adds the box of layout to scene (a camera of width × height is set up first by the caller).
inline BoxModels AddBox(Scene& scene, const BoxSpec& layout) {
    BoxModels models;
    // Each wall is given round its edge facing out of the box, and made to face in.
    const auto add = [&](const Handle<Model>& model, const RGB& rho) {
        scene.AddModel(model);
        models.albedo[model.Get()] = rho;
    };
    const float k = layout.scale;
    const auto wall = [&](const Point3D& a, const Point3D& b, const Point3D& c, const Point3D& d,
                          const RGB& rho) {
        add(Quad(a * k, d * k, c * k, b * k,
                 layout.whitted ? WhittedDiffuse(rho) : LambertColor(rho)),
            rho);
    };
    wall({-1, -1, 2}, {-1, -1, 4}, {-1, 1, 4}, {-1, 1, 2}, layout.left);
    wall({1, -1, 2}, {1, 1, 2}, {1, 1, 4}, {1, -1, 4}, layout.right);
    wall({-1, -1, 2}, {1, -1, 2}, {1, -1, 4}, {-1, -1, 4}, layout.white);
    wall({-1, 1, 2}, {-1, 1, 4}, {1, 1, 4}, {1, 1, 2}, layout.white);
    wall({-1, -1, 4}, {1, -1, 4}, {1, 1, 4}, {-1, 1, 4}, layout.white);
    if (!layout.open) {
        // The front face z = 2 round a square window, as four panels.
        const float w = layout.window;
        const auto panel = [&](float x0, float x1, float y0, float y1) {
            wall({x0, y0, 2}, {x0, y1, 2}, {x1, y1, 2}, {x1, y0, 2}, layout.white);
        };
        if (w <= 0.0f) {
            panel(-1, 1, -1, 1);
        } else {
            panel(-1, 1, -1, -w);
            panel(-1, 1, w, 1);
            panel(-1, -w, -w, w);
            panel(w, 1, -w, w);
        }
    }
    const float h = layout.lightHalf * k, y = models.lightY * k, z = 3 * k;
    Handle<Model> light = Quad({-h, y, z - h}, {h, y, z - h}, {h, y, z + h}, {-h, y, z + h},
                               Handle<Material>(), DiffuseLightOf(layout.radiance), "Light");
    scene.AddModel(light);
    models.emitter = light.Get();
    models.lightHalf = h;
    models.lightY = y;
    models.lightZ = z;
    models.radiance = layout.radiance;
    return models;
}

/// Mean radiance and its standard error over an image.
struct MeanEstimate {
    RGB mean{0, 0, 0};
    RGB error{0, 0, 0};
};

/// The image's channel means.
inline RGB ImageMeanOf(const AccumulationBuffer& image) {
    double sum[3] = {0, 0, 0};
    for (uint32_t y = 0; y < image.Height(); ++y) {
        for (uint32_t x = 0; x < image.Width(); ++x) {
            const RGB& p = image.Pixel(x, y);
            sum[0] += p.r;
            sum[1] += p.g;
            sum[2] += p.b;
        }
    }
    const double scale = image.RadianceScale() / (double(image.Width()) * image.Height());
    return RGB(float(sum[0] * scale), float(sum[1] * scale), float(sum[2] * scale));
}

/// The mean of independent estimates and its standard error.
inline MeanEstimate MeanOf(const std::vector<RGB>& estimates) {
    MeanEstimate e;
    const double n = double(estimates.size());
    RGB sum(0, 0, 0);
    for (const RGB& x : estimates)
        sum += x;
    e.mean = sum * float(1.0 / n);
    double squares[3] = {0, 0, 0};
    for (const RGB& x : estimates) {
        squares[0] += double(x.r - e.mean.r) * (x.r - e.mean.r);
        squares[1] += double(x.g - e.mean.g) * (x.g - e.mean.g);
        squares[2] += double(x.b - e.mean.b) * (x.b - e.mean.b);
    }
    const double f = n > 1 ? 1.0 / (n * (n - 1)) : 0.0;
    e.error = RGB(float(std::sqrt(squares[0] * f)), float(std::sqrt(squares[1] * f)),
                  float(std::sqrt(squares[2] * f)));
    return e;
}

inline float Channel(const RGB& v, int c) {
    return c == 0 ? v.r : c == 1 ? v.g : v.b;
}

/// How far an estimate may lie from a reference: 1 %, or 3 standard errors of the difference.
inline double AgreementBound(double expected, double error, double expectedError) {
    return std::max(0.01 * expected, 3.0 * std::hypot(error, expectedError));
}

/// An independent path tracer of a box: cosine-sampled bounces, a roulette of its own on the
/// throughput, the emitting square sampled by area at every bounce and counted on a hit only
/// from the camera. It reads the walls' albedo from models, not from their materials. With
/// maxBounces it counts only the light that reaches the camera after at most that many
/// reflections off the walls.
class BoxReference {
  public:
    BoxReference(const Environment& environment, const Camera& camera, const BoxModels& models,
                 uint32_t maxBounces = UINT32_MAX)
        : m_environment(environment),
          m_camera(camera),
          m_models(models),
          m_maxBounces(maxBounces) {}

    /// The image mean over samples camera rays through random image points, in batches
    /// for the standard error.
    MeanEstimate Mean(uint32_t samples, uint32_t seed) {
        std::mt19937 random(seed);
        constexpr uint32_t kBatches = 32;
        const uint32_t perBatch = std::max(1u, samples / kBatches);
        double sum[3] = {0, 0, 0}, squares[3] = {0, 0, 0};
        const auto width = static_cast<float>(m_camera.GetWidth());
        const auto height = static_cast<float>(m_camera.GetHeight());
        for (uint32_t b = 0; b < kBatches; ++b) {
            double batch[3] = {0, 0, 0};
            for (uint32_t k = 0; k < perBatch; ++k) {
                const Ray ray =
                    m_camera.GenerateRay(width * Uniform(random), height * Uniform(random));
                const RGB l = Trace(ray, random);
                batch[0] += l.r;
                batch[1] += l.g;
                batch[2] += l.b;
            }
            for (int c = 0; c < 3; ++c) {
                const double m = batch[c] / perBatch;
                sum[c] += m;
                squares[c] += m * m;
            }
        }
        MeanEstimate e;
        float* mean[3] = {&e.mean.r, &e.mean.g, &e.mean.b};
        float* error[3] = {&e.error.r, &e.error.g, &e.error.b};
        for (int c = 0; c < 3; ++c) {
            const double m = sum[c] / kBatches;
            const double variance = std::max(0.0, squares[c] / kBatches - m * m);
            *mean[c] = static_cast<float>(m);
            *error[c] = static_cast<float>(std::sqrt(variance / (kBatches - 1)));
        }
        return e;
    }

    /// The mean of samples rays through random points of pixel (x, y).
    RGB PixelMean(uint32_t x, uint32_t y, uint32_t samples, uint32_t seed) const {
        std::mt19937 random(seed);
        RGB sum(0, 0, 0);
        for (uint32_t k = 0; k < samples; ++k) {
            const float u = Uniform(random), v = Uniform(random);
            sum += Trace(m_camera.GenerateRay(float(x) + u, float(y) + v), random);
        }
        return sum * (1.0f / float(std::max(samples, 1u)));
    }

  private:
    static float Uniform(std::mt19937& random) {
        return std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
    }

    /// The emitted radiance at light vertex v toward point p, or black.
    RGB Emitted(PathVertex& v, const Point3D& p) const {
        const Point3D toward = v.hit.shadingFrame.InverseTransformVector(p - v.hit.Point());
        RGB out(0, 0, 0);
        if (!v.model->emittance->GetEmitter().EvaluateScaledEmission(v.hit, toward, out)) {
            return RGB(0, 0, 0);
        }
        return out;
    }

    RGB Trace(Ray ray, std::mt19937& random) const {
        RGB radiance(0, 0, 0), throughput(1, 1, 1);
        PathVertex from, v;
        const float h = m_models.lightHalf, area = 4.0f * h * h;
        for (uint32_t bounce = 0; bounce < 100000; ++bounce) {
            const bool hit = bounce == 0
                                 ? m_environment.IntersectNearest(ray, v, 0)
                                 : m_environment.IntersectNearestOffset(from, ray, v, 0, 0.001f);
            if (!hit) break;
            if (v.model == m_models.emitter) {
                if (bounce == 0) radiance += throughput * Emitted(v, ray.origin);
                break;
            }
            const auto wall = m_models.albedo.find(v.model);
            if (wall == m_models.albedo.end()) break;
            // Light reflected at this wall has bounced bounce + 1 times.
            if (bounce >= m_maxBounces) break;
            const RGB rho = wall->second;
            const Point3D p = v.hit.Point();
            Point3D n = Normalize(v.hit.GeometricNormal());
            if (Dot(n, ray.direction) > 0.0f) n = -n;
            // The emitting square, sampled by area; the segment to it finds it or a wall.
            const Point3D q{h * (2.0f * Uniform(random) - 1.0f), m_models.lightY,
                            m_models.lightZ + h * (2.0f * Uniform(random) - 1.0f)};
            const Point3D d = q - p;
            const float d2 = LengthSquared(d);
            const float cosine = Dot(n, d) / std::sqrt(d2);
            if (cosine > 0.0f && p.y < m_models.lightY) {
                PathVertex seen;
                const Ray shadow = Ray::FromOrigin(p, d * 1.0001f);
                if (m_environment.IntersectNearestOffset(v, shadow, seen, 0, 0.001f) &&
                    seen.model == m_models.emitter && Length(seen.hit.Point() - q) < 0.001f * h) {
                    const float cosLight = d.y / std::sqrt(d2);
                    radiance += throughput * rho * Emitted(seen, p) *
                                (cosine * cosLight * area / (3.14159265f * d2));
                }
            }
            // A cosine-weighted bounce: the weight is the albedo itself.
            const float u1 = Uniform(random), u2 = Uniform(random);
            const float r = std::sqrt(u1), phi = 6.2831853f * u2;
            const Point3D t = Normalize(std::fabs(n.x) > 0.5f ? Cross(n, Point3D{0, 1, 0})
                                                              : Cross(n, Point3D{1, 0, 0}));
            const Point3D b = Cross(n, t);
            const Point3D w = t * (r * std::cos(phi)) + b * (r * std::sin(phi)) +
                              n * std::sqrt(std::max(0.0f, 1.0f - u1));
            throughput = throughput * rho;
            const float keep =
                std::min(1.0f, std::max(throughput.r, std::max(throughput.g, throughput.b)));
            if (!(keep > 0.0f)) break;
            if (keep < 1.0f) {
                if (Uniform(random) >= keep) break;
                throughput = throughput * (1.0f / keep);
            }
            from = v;
            ray = Ray::FromOrigin(p, w);
        }
        return radiance;
    }

    const Environment& m_environment;
    const Camera& m_camera;
    const BoxModels& m_models;
    uint32_t m_maxBounces;
};

}  // namespace vsdk::path_space_test
