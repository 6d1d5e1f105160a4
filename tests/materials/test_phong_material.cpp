// test_phong_material.cpp: the Phong Material's "Shininess" and its two "@Base" cells.
// Its channel behaviour is checked with every material's in test_material_channels.cpp.
#include "materials/phong_material.h"

#include <gtest/gtest.h>

#include "materials/material_context.h"
#include "support/expect.h"

namespace vsdk {
namespace {

TEST(PhongMaterial, ShininessIsStoredAsANumberFromAnyValue) {
    PhongMaterial material;
    ParameterValue value;
    ASSERT_TRUE(material.GetParameter("Shininess", value, nullptr));
    EXPECT_EQ(value.GetType(), ParameterType::kReal);
    EXPECT_EQ(value.GetReal(), 128.0f);
    EXPECT_EQ(test_support::ToTexts(material.GetParameterNames(nullptr)),
              std::vector<std::string>{"Shininess"});
    // Writes are converted to a real number, whatever the type: true becomes 1 and the text "12"
    // becomes 12. The range is not limited, so -3.5 and 0 are read back unchanged.
    struct Case {
        const char* name;
        ParameterValue written;
        float read;
    } cases[] = {
        {"Integer", ParameterValue::Integer(20), 20.0f},
        {"Boolean", ParameterValue::Boolean(true), 1.0f},
        {"String", ParameterValue("12"), 12.0f},
        {"negative", ParameterValue::Real(-3.5f), -3.5f},
        {"zero", ParameterValue::Real(0.0f), 0.0f},
    };
    // All rows write to the same material, so the last one leaves its value behind. The refused
    // text after the loop is checked against that 0, so the zero row has to stay last.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(material.SetParameter("Shininess", c.written, nullptr));
        ASSERT_TRUE(material.GetParameter("Shininess", value, nullptr));
        EXPECT_EQ(value.GetReal(), c.read);
    }
    // A text that is not wholly a number is refused and the value stays.
    EXPECT_FALSE(material.SetParameter("Shininess", ParameterValue("12abc"), nullptr));
    ASSERT_TRUE(material.GetParameter("Shininess", value, nullptr));
    EXPECT_EQ(value.GetReal(), 0.0f);
    // Parameter names are case-sensitive, and an unknown name is refused.
    EXPECT_FALSE(material.SetParameter("shininess", ParameterValue::Real(1), nullptr));
    EXPECT_FALSE(material.GetParameter("Exponent", value, nullptr));
}

TEST(PhongMaterial, DiffuseCellIsReachedOnlyThroughItsBaseAddress) {
    test_support::MaterialContext context;
    PhongMaterial material;
    ParameterValue diffuse, specular;
    // The address works with a name before "@Base" as well as without one, as the specular line
    // shows.
    ASSERT_TRUE(material.GetParameter("./Diffuse/x@Base", diffuse, nullptr));
    ASSERT_TRUE(material.GetParameter("./Specular/@Base", specular, nullptr));
    EXPECT_NE(diffuse.GetList(), specular.GetList());

    // A host binds the diffuse cell; the channel commands never touch it.
    ConstantEvaluator grey({0.5f, 0.5f, 0.5f});
    *static_cast<Handle<TextureEvaluator>*>(diffuse.GetList()) =
        Handle<TextureEvaluator>::Borrow(&grey);
    // Writing through the list pointer changes the material's own cell, so component 2 is active
    // at once with no further call.
    EXPECT_EQ(material.GetBSDF().GetActiveComponents(), 2);
    ASSERT_TRUE(material.ExecuteCommand("./Reflectance/Set Constant Texture", context.Get()));
    // The command fills the other cell and adds 8, giving 10. Reset takes away only that 8 and
    // leaves 2.
    EXPECT_EQ(material.GetBSDF().GetActiveComponents(), 2 | 8);
    ASSERT_TRUE(material.ExecuteCommand("./Reflectance/Reset", context.Get()));
    EXPECT_EQ(material.GetBSDF().GetActiveComponents(), 2);
    // The same address proves that the host's evaluator was kept, not replaced by an equal one. It
    // is borrowed from this function's stack, which is why the cell is emptied before the test
    // ends.
    EXPECT_EQ(material.GetBSDF().GetComponentEvaluator(2).Get(), &grey);
    *static_cast<Handle<TextureEvaluator>*>(diffuse.GetList()) = Handle<TextureEvaluator>();
}

}  // namespace
}  // namespace vsdk
