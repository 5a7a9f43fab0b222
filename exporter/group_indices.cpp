#include "export_steps.h"

namespace gmdc::exporter {

// Each base mesh's group section takes the corners the survey read as they
// are.
Outcome<std::vector<Group>> MakeGroups(const Survey& survey) {
    std::vector<Group> groups;
    groups.reserve(survey.bases.size());
    for (size_t b = 0; b < survey.bases.size(); ++b) {
        const SurveyedMesh& base = survey.bases[b];
        if (3 * static_cast<uint64_t>(base.triangleCount) > UINT32_MAX) {
            return StopWith(text::kTriangleAllocationError);
        }
        Group group;
        group.name = base.name;
        group.opacity = base.opacity;
        group.indices = base.corners;
        groups.push_back(std::move(group));
    }
    return groups;
}

} // namespace gmdc::exporter
