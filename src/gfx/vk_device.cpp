// vk_device.cpp -- the Vulkan back end's life: the instance and device on a chosen physical
// device, queue, pools, fences, samplers, layouts and programs, images and buffers with their
// memory, the staging uploads, one-shot commands, the target, and the destruction.
//
// Guarantees: creation either returns a complete back end or frees everything it made and says
// why; every submission and wait result is checked, and a lost device (or a submission that
// failed, whose fence would never signal) is logged once and stops all further submission. A
// slow fence is waited for without a time limit.
#include "gfx/vk_private.h"

#include "gfx/vk_spv/scene_frag.h"
#include "gfx/vk_spv/scene_vert.h"
#include "util/env.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// F is deduced from the slot, so the cast always matches the table field's own type. A null p is
// stored as null, which is how the loading macros below notice a missing entry point.
template <class F> void load_fn(F *slot, vk::VoidFn p) { *slot = reinterpret_cast<F>(p); }

// An index of -1 means that no device qualified; qfam and dev hold a real choice only when index
// is 0 or more.
struct pick {
    int index = -1;
    u32 qfam = 0;
    vk::PhysicalDevice dev = nullptr;
};

// The highest score among 1.3 devices with a graphics queue: discrete 3, integrated 2, other 1,
// 100 for the index MIVO_VK_DEVICE names; the first listed among equals. The back end and the
// probe before a window (mivo_vk_probe) both choose by it.
pick pick_device(const vk_fns &f, vk::Instance inst) {
    vk::PhysicalDevice devs[16];
    u32 n = 16;
    // Only a negative result is an error: with more than 16 devices the call returns
    // VK_INCOMPLETE, which is positive, and the first 16 are still usable.
    if (f.vkEnumeratePhysicalDevices(inst, &n, devs) < 0) n = 0;
    pick best;
    int best_score = 0;
    const char *want = mivo_env("MIVO_VK_DEVICE");
    for (u32 i = 0; i < n && i < 16; i++) {
        vk::PhysicalDeviceProperties p{};
        f.vkGetPhysicalDeviceProperties(devs[i], &p);
        if (p.apiVersion < vk::API_VERSION_1_3) continue;
        u32 nq = 16;
        vk::QueueFamilyProperties q[16]{};
        // The usual two calls: with a null array the first one writes the family count into nq,
        // which is then cut to the array's 16 before the second call fills q.
        f.vkGetPhysicalDeviceQueueFamilyProperties(devs[i], &nq, nullptr);
        nq = std::min<u32>(nq, 16);
        f.vkGetPhysicalDeviceQueueFamilyProperties(devs[i], &nq, q);
        // The first family with graphics is taken, and the loop ends as soon as fam is set. A
        // device without one is skipped, whatever its score would be.
        int fam = -1;
        for (u32 k = 0; k < nq && fam < 0; k++)
            if (q[k].queueFlags & vk::QUEUE_GRAPHICS_BIT) fam = (int)k;
        if (fam < 0) continue;
        int score = p.deviceType == vk::PHYSICAL_DEVICE_TYPE_DISCRETE_GPU     ? 3
                    : p.deviceType == vk::PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU ? 2
                                                                                : 1;
        // 100 beats every type score, but the line is reached only by devices that passed the
        // version and queue checks. Naming an unsuitable device therefore has no effect, and the
        // best of the others is chosen.
        if (want && want[0] && atoi(want) == (int)i) score = 100;
        // The lowest score is 1 and best_score starts at 0, so any qualifying device beats none.
        // The strict comparison keeps the earlier of two equals: scores 2, 3, 3 choose index 1.
        if (score > best_score) best_score = score, best.index = (int)i, best.qfam = (u32)fam, best.dev = devs[i];
    }
    return best;
}

// Whether the device is a CPU implementation of Vulkan.
bool cpu_type(const vk::PhysicalDeviceProperties &p) { return p.deviceType == vk::PHYSICAL_DEVICE_TYPE_CPU; }

// "name (Vulkan major.minor)" on one line.
void device_name(const vk::PhysicalDeviceProperties &p, char *out, size_t n) {
    // Vulkan packs the major version from bit 22 up and the minor in the ten bits from bit 12.
    // Version 1.3 is 4206592: shifted by 22 it gives 1, and shifted by 12 and masked it gives 3.
    // The bounded length keeps an unterminated name from being read past its array.
    snprintf(out, n, "%.*s (Vulkan %u.%u)", (int)strnlen(p.deviceName, sizeof p.deviceName - 1), p.deviceName,
             p.apiVersion >> 22, (p.apiVersion >> 12) & 0x3ff);
    for (char *c = out; *c; c++)
        if (*c == '\n' || *c == '\r') *c = ' ';
}

// A 1.3 instance with the window system's extensions (none without a window) and its instance
// entry points in f (the surface's only with extensions); false with a message in err.
bool instance_make(mivo_vk_getproc getproc, const char *const *exts, int n_exts, vk::Instance *inst, vk_fns *f,
                   char *err, size_t err_size) {
    using create_fn = vk::Result(MIVO_VKAPI *)(const vk::InstanceCreateInfo *, const void *, vk::Instance *);
    using version_fn = vk::Result(MIVO_VKAPI *)(u32 *);
    *inst = nullptr;
    // Both are global commands, looked up with a null instance because none exists yet. A null
    // getproc ends in the same "no Vulkan loader" answer as a loader without vkCreateInstance.
    create_fn create = getproc ? reinterpret_cast<create_fn>(getproc(nullptr, "vkCreateInstance")) : nullptr;
    version_fn version = getproc ? reinterpret_cast<version_fn>(getproc(nullptr, "vkEnumerateInstanceVersion")) : nullptr;
    // This is 1.0, the version assumed when vkEnumerateInstanceVersion is absent or fails: Vulkan
    // 1.0 loaders do not have that function. The 1.3 check below then refuses them with a proper
    // message.
    u32 ver = 1u << 22;
    vk::ApplicationInfo app{vk::STYPE_APPLICATION_INFO, nullptr, "Kelvane", 1, "Kelvane", 1, vk::API_VERSION_1_3};
    vk::InstanceCreateInfo ii{vk::STYPE_INSTANCE_CREATE_INFO, nullptr, 0, &app, 0, nullptr, (u32)std::max(n_exts, 0), exts};
    if (!create) {
        mivo_put_text(err, err_size, "no Vulkan loader");
        return false;
    }
    if (version && version(&ver) != vk::SUCCESS) ver = 1u << 22;
    if (ver < vk::API_VERSION_1_3) {
        mivo_put_text(err, err_size, "the Vulkan loader is %u.%u; 1.3 is needed", ver >> 22, (ver >> 12) & 0x3ff);
        return false;
    }
    // The handle is put back to null on failure, because the callers decide by it whether there is
    // an instance to destroy.
    if (create(&ii, nullptr, inst) != vk::SUCCESS) {
        *inst = nullptr;
        mivo_put_text(err, err_size, "vkCreateInstance failed");
        return false;
    }
    // Loading runs through the whole table instead of stopping at the first null, so
    // vkDestroyInstance is filled in, when the loader has it, even if another entry point is
    // missing.
    bool all = true;
#define MIVO_VK_LOAD(name, ret, args) \
    load_fn(&f->name, getproc(*inst, #name)); \
    all = all && f->name;
    MIVO_VK_INSTANCE_FNS(MIVO_VK_LOAD)
#undef MIVO_VK_LOAD
    if (!all) {
        mivo_put_text(err, err_size, "the Vulkan loader lacks an instance entry point");
        return false;  // the caller destroys the instance (its vkDestroyInstance, when found)
    }
    // The surface's entry points exist only with the window system's extensions.
#define MIVO_VK_LOAD(name, ret, args) load_fn(&f->name, getproc(*inst, #name));
    if (n_exts > 0) MIVO_VK_SURFACE_FNS(MIVO_VK_LOAD)
#undef MIVO_VK_LOAD
    load_fn(&f->vkGetPhysicalDeviceProperties2, getproc(*inst, "vkGetPhysicalDeviceProperties2"));
    // vkGetPhysicalDeviceProperties2 does not count towards success. It may be null here, and
    // device_make then goes without host memory imports.
    return true;
}

// The first memory type allowed by `bits` having all of `flags`; -1 when none.
int mem_type(const mivo_vk *v, u32 bits, vk::Flags flags) {
    // Bit i of `bits` stands for memory type i, hence the bound of 32. With bits 0b1010 only types
    // 1 and 3 are considered, and the lower one with all the flags wins. Flags of 0 accept the
    // first allowed type.
    for (u32 i = 0; i < v->memprops.memoryTypeCount && i < 32; i++)
        if ((bits >> i & 1) && (v->memprops.memoryTypes[i].propertyFlags & flags) == flags) return (int)i;
    return -1;
}

// The index plane, palette rows and their set, at the atlas's current sizes.
bool atlas_make(mivo_vk *v, bool index, bool pal) {
    mivo_gpu_atlas &a = v->gpu.atlas;
    const vk::Flags use = vk::IMAGE_USAGE_TRANSFER_SRC_BIT | vk::IMAGE_USAGE_TRANSFER_DST_BIT | vk::IMAGE_USAGE_SAMPLED_BIT;
    // The new images are made in locals, and the old ones are freed only once every requested
    // image exists. A failure up to that point leaves the current atlas as it was.
    vk_image ni{}, np{};
    if (index && !vk_image_make(v, &ni, vk::FORMAT_R8_UINT, a.w, a.h, use, vk::IMAGE_ASPECT_COLOR_BIT)) return false;
    if (pal && !vk_image_make(v, &np, vk::FORMAT_R8G8B8A8_UNORM, 256, a.pal_h, use, vk::IMAGE_ASPECT_COLOR_BIT)) {
        vk_image_free(v, &ni);
        return false;
    }
    if (index) vk_image_free(v, &v->atlas_index), v->atlas_index = ni;
    if (pal) vk_image_free(v, &v->atlas_pal), v->atlas_pal = np;
    // The set holds the views of both images, so it has to be rebuilt even when only one of them
    // was replaced. If the pool has no set left, the new images stay in place, atlas_set is 0 and
    // the result is false.
    vk_set_free(v, &v->atlas_set);
    v->atlas_set = vk_set_make(v, &v->atlas_index, &v->atlas_pal, nullptr);
    return v->atlas_set != 0;
}

// Makes the sampler, the two set layouts, the descriptor pool and the pipeline layout, in that
// order. On failure it leaves what it made in v, where mivo_vk_destroy finds the handles that are
// not null.
bool layouts_make(mivo_vk *v, char *err, size_t err_size) {
    vk::SamplerCreateInfo si{};
    si.sType = vk::STYPE_SAMPLER_CREATE_INFO;
    // The index plane has an integer format, which cannot be filtered linearly, and a blend of two
    // palette indices would name an unrelated colour. Nearest sampling returns exactly one stored
    // texel.
    si.magFilter = si.minFilter = vk::FILTER_NEAREST;
    si.mipmapMode = vk::SAMPLER_MIPMAP_MODE_NEAREST;
    si.addressModeU = si.addressModeV = si.addressModeW = vk::SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    si.maxAnisotropy = 1;
    if (v->f.vkCreateSampler(v->dev, &si, nullptr, &v->sampler) != vk::SUCCESS) {
        mivo_put_text(err, err_size, "no sampler");
        return false;
    }
    // Set 0, read by the fragment stage: the index plane at binding 0, the palette at 1 and the
    // direct colour image at 2. vk_set_make writes its images in this same order.
    vk::DescriptorSetLayoutBinding b[3];
    for (u32 i = 0; i < 3; i++)
        b[i] = {i, vk::DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, vk::SHADER_STAGE_FRAGMENT_BIT, nullptr};
    vk::DescriptorSetLayoutCreateInfo li{vk::STYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO, nullptr, 0, 3, b};
    if (v->f.vkCreateDescriptorSetLayout(v->dev, &li, nullptr, &v->set_layout) != vk::SUCCESS) {
        mivo_put_text(err, err_size, "no descriptor set layout");
        return false;
    }
    // Set 1, the mesh program's: the nodes', lights' and meshes' blocks and the face records.
    vk::DescriptorSetLayoutBinding mb[4];
    for (u32 i = 0; i < 4; i++)
        mb[i] = {i, i < 3 ? (u32)vk::DESCRIPTOR_TYPE_UNIFORM_BUFFER : (u32)vk::DESCRIPTOR_TYPE_STORAGE_BUFFER, 1,
                 vk::SHADER_STAGE_VERTEX_BIT, nullptr};
    vk::DescriptorSetLayoutCreateInfo mli{vk::STYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO, nullptr, 0, 4, mb};
    if (v->f.vkCreateDescriptorSetLayout(v->dev, &mli, nullptr, &v->mesh_set_layout) != vk::SUCCESS) {
        mivo_put_text(err, err_size, "no descriptor set layout");
        return false;
    }
    // The counts belong together: 4096 image sets of 3 samplers make 12288, and 2 mesh sets of 3
    // uniform blocks and 1 storage buffer make 6 and 2. That is 4098 sets in all. A change to
    // either layout must change these numbers too.
    vk::DescriptorPoolSize ps[3] = {{vk::DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 12288},
                                    {vk::DESCRIPTOR_TYPE_UNIFORM_BUFFER, 6},
                                    {vk::DESCRIPTOR_TYPE_STORAGE_BUFFER, 2}};
    // The flag is what permits vk_set_free to return single sets. Without it a pool can only be
    // reset or destroyed as a whole.
    vk::DescriptorPoolCreateInfo pi{vk::STYPE_DESCRIPTOR_POOL_CREATE_INFO, nullptr,
                                    vk::DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT, 4098, 3, ps};
    if (v->f.vkCreateDescriptorPool(v->dev, &pi, nullptr, &v->dpool) != vk::SUCCESS) {
        mivo_put_text(err, err_size, "no descriptor pool");
        return false;
    }
    // The range is declared for both stages, so each vkCmdPushConstants that touches it has to
    // name both stage bits. vk_pipeline_create uses this one layout for every pipeline it builds.
    vk::PushConstantRange pr{vk::SHADER_STAGE_VERTEX_BIT | vk::SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(vk_push)};
    const vk::DescriptorSetLayout sets[2] = {v->set_layout, v->mesh_set_layout};
    vk::PipelineLayoutCreateInfo pl{vk::STYPE_PIPELINE_LAYOUT_CREATE_INFO, nullptr, 0, 2, sets, 1, &pr};
    if (v->f.vkCreatePipelineLayout(v->dev, &pl, nullptr, &v->layout) != vk::SUCCESS) {
        mivo_put_text(err, err_size, "no pipeline layout");
        return false;
    }
    return true;
}

// Chooses the device, reads its limits, checks the features, then creates the logical device and
// loads its entry points. The order matters: the error messages use v->name, and the extension
// list has to be final before vkCreateDevice.
bool device_make(mivo_vk *v, const char *const *inst_exts, int n_exts, char *err, size_t err_size) {
    pick pk = pick_device(v->f, v->inst);
    if (pk.index < 0) {
        mivo_put_text(err, err_size, "no device with Vulkan 1.3 and a graphics queue");
        return false;
    }
    v->phys = pk.dev;
    v->qfam = pk.qfam;
    vk::PhysicalDeviceProperties p{};
    v->f.vkGetPhysicalDeviceProperties(v->phys, &p);
    device_name(p, v->name, sizeof v->name);
    v->driver_version = p.driverVersion;
    v->cpu_device = cpu_type(p);
    // The variable makes a CPU device go without the cpu_picture path; on a GPU the flag is false
    // either way.
    v->cpu_picture = v->cpu_device && !mivo_env_on("MIVO_VK_BLIT");
    // The limit is unsigned in Vulkan and is kept here in an int; the cut at 2^30 keeps it
    // positive, so the signed size comparisons elsewhere hold.
    v->image_max = (int)std::min<u32>(p.limits.maxImageDimension2D, 1u << 30);
    v->subpixel = vk_subpixel(p.limits.subPixelPrecisionBits);
    v->ubo_range = p.limits.maxUniformBufferRange;
    v->f.vkGetPhysicalDeviceMemoryProperties(v->phys, &v->memprops);

    vk::PhysicalDeviceVulkan13Features f13{};
    f13.sType = vk::STYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
    vk::PhysicalDeviceFeatures2 f2{};
    f2.sType = vk::STYPE_PHYSICAL_DEVICE_FEATURES_2;
    f2.pNext = &f13;
    // The driver fills f13 through the pNext chain. These are the supported features, which are
    // only tested here; what gets enabled is the separate struct `on` further down.
    v->f.vkGetPhysicalDeviceFeatures2(v->phys, &f2);
    if (!f13.dynamicRendering) {
        mivo_put_text(err, err_size, "%s has no dynamic rendering", v->name);
        return false;
    }
    if (!f13.shaderDemoteToHelperInvocation) {
        mivo_put_text(err, err_size, "%s cannot demote a fragment (the shaders' discard)", v->name);
        return false;
    }
    // A window (the caller named surface extensions) needs the swapchain, when the device has it.
    // A CPU device presents through memory of the caller's (a window surface's) instead: with
    // host memory imports it draws the picture straight into it.
    (void)inst_exts;
    const char *swap_ext = "VK_KHR_swapchain", *host_ext = "VK_EXT_external_memory_host";
    bool host = false;
    // At most 256 extensions are looked at. A longer list gives VK_INCOMPLETE, which passes the
    // test for 0 or more, and an extension beyond the first 256 counts as absent.
    vk::ExtensionProperties ext[256];
    u32 ne = 256;
    if (v->f.vkEnumerateDeviceExtensionProperties(v->phys, nullptr, &ne, ext) >= 0)
        for (u32 i = 0; i < std::min<u32>(ne, 256); i++) {
            if (n_exts > 0 && !strcmp(ext[i].extensionName, swap_ext)) v->has_swapchain_ext = true;
            if (!strcmp(ext[i].extensionName, host_ext)) host = v->cpu_device;
        }
    // The import alignment can only be read through vkGetPhysicalDeviceProperties2, so without
    // that function the extension is not even enabled.
    host = host && v->f.vkGetPhysicalDeviceProperties2;
    const char *dev_exts[2];
    u32 n_dev_exts = 0;
    if (v->has_swapchain_ext) dev_exts[n_dev_exts++] = swap_ext;
    if (host) dev_exts[n_dev_exts++] = host_ext;
    // Only the two features checked above are switched on. vkCreateDevice fails when asked for a
    // feature the device lacks, so anything added here needs a check like those.
    vk::PhysicalDeviceVulkan13Features on{};
    on.sType = vk::STYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
    on.dynamicRendering = on.shaderDemoteToHelperInvocation = 1;
    const float prio = 1.0f;
    vk::DeviceQueueCreateInfo qi{vk::STYPE_DEVICE_QUEUE_CREATE_INFO, nullptr, 0, v->qfam, 1, &prio};
    vk::DeviceCreateInfo di{vk::STYPE_DEVICE_CREATE_INFO, &on, 0, 1, &qi, 0, nullptr, n_dev_exts, dev_exts, nullptr};
    // On failure dev is set to null, since mivo_vk_destroy and the free functions take a non-null
    // dev as the sign that device objects can be destroyed.
    if (v->f.vkCreateDevice(v->phys, &di, nullptr, &v->dev) != vk::SUCCESS) {
        v->dev = nullptr;
        mivo_put_text(err, err_size, "vkCreateDevice failed on %s", v->name);
        return false;
    }
    // Each group of device entry points counts only when it is whole.
    bool group = true;
#define MIVO_VK_LOAD(name, ret, args) \
    load_fn(&v->f.name, v->f.vkGetDeviceProcAddr(v->dev, #name)); \
    group = group && v->f.name;
    MIVO_VK_DEVICE_FNS(MIVO_VK_LOAD)
    if (!group) {
        mivo_put_text(err, err_size, "%s lacks a Vulkan 1.3 entry point", v->name);
        return false;
    }
    // `group` is still true here, as an incomplete core table has already returned. One missing
    // swapchain function clears has_swapchain_ext, and sync_make then creates no semaphores.
    if (v->has_swapchain_ext) {
        MIVO_VK_SWAPCHAIN_FNS(MIVO_VK_LOAD)
        v->has_swapchain_ext = group;
    }
    if (host) {
        // The flag is shared with the swapchain group, which may have left it false, so it starts
        // afresh for this one.
        group = true;
        MIVO_VK_HOST_FNS(MIVO_VK_LOAD)
#undef MIVO_VK_LOAD
        vk::PhysicalDeviceExternalMemoryHostPropertiesEXT hp{};
        hp.sType = vk::STYPE_PHYSICAL_DEVICE_EXTERNAL_MEMORY_HOST_PROPERTIES_EXT;
        vk::PhysicalDeviceProperties2 p2{};
        p2.sType = vk::STYPE_PHYSICAL_DEVICE_PROPERTIES_2;
        p2.pNext = &hp;
        v->f.vkGetPhysicalDeviceProperties2(v->phys, &p2);
        // a & (a - 1) is 0 only for a power of two: 4096 & 4095 is 0, while 6144 & 6143 is 4096.
        // Any other alignment, or an incomplete group, stores 0, and with that vk_host_fits
        // refuses all memory.
        const u64 a = hp.minImportedHostPointerAlignment;
        v->host_align = group && a > 0 && (a & (a - 1)) == 0 ? a : 0;
    }
    v->f.vkGetDeviceQueue(v->dev, v->qfam, 0, &v->queue);
    return true;
}

// Makes the command buffers, the fences and, with a swapchain, the semaphores, and reads the
// settings that shape a frame. As with the other steps of creation, a failure leaves partial work
// in v for mivo_vk_destroy.
bool sync_make(mivo_vk *v, char *err, size_t err_size) {
    vk::CommandPoolCreateInfo ci{vk::STYPE_COMMAND_POOL_CREATE_INFO, nullptr,
                                 vk::COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT, v->qfam};
    if (v->f.vkCreateCommandPool(v->dev, &ci, nullptr, &v->pool) != vk::SUCCESS) {
        mivo_put_text(err, err_size, "no command pool");
        return false;
    }
    // Five single buffers, then VK_PARTS for each of the two frame slots: cb[5] onwards go to the
    // current slot and cb[5 + VK_PARTS] onwards to the other. None is freed singly; they go with
    // the pool.
    vk::CommandBuffer cb[5 + 2 * VK_PARTS];
    vk::CommandBufferAllocateInfo ai{vk::STYPE_COMMAND_BUFFER_ALLOCATE_INFO, nullptr, v->pool,
                                     vk::COMMAND_BUFFER_LEVEL_PRIMARY, 5 + 2 * VK_PARTS};
    if (v->f.vkAllocateCommandBuffers(v->dev, &ai, cb) != vk::SUCCESS) {
        mivo_put_text(err, err_size, "no command buffers");
        return false;
    }
    v->cmd = cb[0], v->ucmd = cb[1], v->pcmd = cb[2], v->other.cmd = cb[3], v->other.pcmd = cb[4];
    for (int i = 0; i < VK_PARTS; i++) v->part[i] = cb[5 + i], v->other.part[i] = cb[5 + VK_PARTS + i];
    // The fences start unsignalled, so waiting on one that was never submitted would not return.
    // The in_flight and present_used flags guard against exactly that.
    vk::FenceCreateInfo fi{vk::STYPE_FENCE_CREATE_INFO, nullptr, 0};
    if (v->f.vkCreateFence(v->dev, &fi, nullptr, &v->fence) != vk::SUCCESS ||
        v->f.vkCreateFence(v->dev, &fi, nullptr, &v->ufence) != vk::SUCCESS ||
        v->f.vkCreateFence(v->dev, &fi, nullptr, &v->pfence) != vk::SUCCESS ||
        v->f.vkCreateFence(v->dev, &fi, nullptr, &v->other.fence) != vk::SUCCESS ||
        v->f.vkCreateFence(v->dev, &fi, nullptr, &v->other.pfence) != vk::SUCCESS) {
        mivo_put_text(err, err_size, "no fences");
        return false;
    }
    // A CPU device bins and rasterises on the processor's threads: a frame in parts keeps them
    // busy while the rest is recorded (MIVO_VK_PART_DRAWS sets the size, 0 one submission).
    const char *pd = mivo_env("MIVO_VK_PART_DRAWS");
    // A set variable applies to GPUs as well. Unset, a CPU device gets VK_PART_DRAWS and any other
    // device 0.
    v->part_draws = pd ? (u32)atoi(pd) : v->cpu_device ? VK_PART_DRAWS : 0;
    v->regroup = !mivo_env_off("MIVO_VK_REGROUP");
    const char *frames = mivo_env("MIVO_VK_FRAMES");
    v->one_frame = frames && frames[0] == '1';
    if (v->has_swapchain_ext) {
        vk::SemaphoreCreateInfo si{vk::STYPE_SEMAPHORE_CREATE_INFO, nullptr, 0};
        bool ok = v->f.vkCreateSemaphore(v->dev, &si, nullptr, &v->acquired) == vk::SUCCESS &&
                  v->f.vkCreateSemaphore(v->dev, &si, nullptr, &v->other.acquired) == vk::SUCCESS;
        // After the first failure `ok` stops further creation; the semaphores already made stay in
        // v and are destroyed with it.
        for (vk::Semaphore &s : v->rendered) ok = ok && v->f.vkCreateSemaphore(v->dev, &si, nullptr, &s) == vk::SUCCESS;
        if (!ok) {
            mivo_put_text(err, err_size, "no semaphores");
            return false;
        }
    }
    return true;
}

}  // namespace

// `bytes` is the size in bytes, not words, and Vulkan requires a multiple of 4. The result is 0 on
// failure, and the caller owns the module.
vk::ShaderModule vk_module(mivo_vk *v, const u32 *words, size_t bytes) {
    vk::ShaderModuleCreateInfo ci{vk::STYPE_SHADER_MODULE_CREATE_INFO, nullptr, 0, bytes, words};
    vk::ShaderModule m = 0;
    if (v->f.vkCreateShaderModule(v->dev, &ci, nullptr, &m) != vk::SUCCESS) return 0;
    return m;
}

// ---- Results and waits -----------------------------------------------------------------------

void vk_lose(mivo_vk *v, vk::Result r, const char *what) {
    // Only the first loss is logged and waited out; later calls return here, so a chain of failing
    // calls produces one message.
    if (v->lost) return;
    if (r == vk::ERROR_DEVICE_LOST)
        mivo_log_at(MIVO_LOG_ERROR, "vulkan: VK_ERROR_DEVICE_LOST during %s: nothing more is drawn\n", what);
    else mivo_log_at(MIVO_LOG_ERROR, "vulkan: result %d during %s: nothing more is drawn\n", (int)r, what);
    // This is set before the waits below, so that a vk_lose reached again from within them returns
    // at once instead of recursing.
    v->lost = true;
    // Nothing is submitted from here on. What was submitted is waited out once, so that every
    // later free (a resize, a texture, the destruction) finds the device idle: a lost device
    // still answers this wait in finite time.
    vk_sub_drain(v);
    v->f.vkDeviceWaitIdle(v->dev);
}

// Only a lost device stops the back end here. Any other error just fails the current operation,
// unlike in vk_wait, where every error ends all drawing.
bool vk_ok(mivo_vk *v, vk::Result r, const char *what) {
    if (r == vk::SUCCESS) return true;
    if (r == vk::ERROR_DEVICE_LOST) vk_lose(v, r, what);
    return false;
}

// True only when the fence has signalled. After a loss it returns false without waiting, because
// vk_lose has already waited for the device to become idle.
bool vk_wait(mivo_vk *v, vk::Fence f, const char *what) {
    if (v->lost) return false;
    vk::Result r;
    // The pretended loss is used up by the first wait that sees it and then follows the same path
    // as a real VK_ERROR_DEVICE_LOST.
    if (v->fake_loss) {
        v->fake_loss = false;
        r = vk::ERROR_DEVICE_LOST;
    } else {
        // A slow device (a busy machine, a long frame) is waited for, never given up on: only
        // the driver can say that it is lost.
        r = v->f.vkWaitForFences(v->dev, 1, &f, 1, MIVO_VK_SLOW_NS);
        // The first wait is limited only so that a slow device can be reported, once per wait. The
        // second has the largest timeout and returns on the signal or on an error.
        if (r == vk::TIMEOUT) {
            mivo_log_at(MIVO_LOG_WARNING, "vulkan: %s has taken %.1f s so far; still waiting\n", what,
                        (double)MIVO_VK_SLOW_NS / 1e9);
            r = v->f.vkWaitForFences(v->dev, 1, &f, 1, ~0ull);
        }
    }
    if (r == vk::SUCCESS) return true;
    // Any other answer leaves the fence's state unknown: the work cannot be trusted any more.
    vk_lose(v, r, what);
    return false;
}

// Waits for the current slot's last frame and releases its staging buffer for writing. Without a
// frame in flight it returns at once, which makes repeated calls cheap.
void vk_wait_frame(mivo_vk *v) {
    if (!v->in_flight) return;
    // A fence can only signal after its submission has reached the queue, so the submission
    // numbered seq is waited for before the fence is looked at.
    vk_sub_wait(v, v->seq);
    // A finished frame is seen by a few polls sooner than a blocking wait returns; a frame still
    // running after all of them is waited for, and so are the next frames, without polling.
    const bool done = !v->lost && !v->fake_loss && vk_fence_polled(&v->fence_skip, [v] {
        // A timeout of 0 only asks for the state: 1 means finished, 0 still running and -1 an
        // error. Everything but 1 goes on to vk_wait, which reports the error. A pending fake_loss
        // skips the polling for the same reason, so that vk_wait gets to see it.
        const vk::Result r = v->f.vkWaitForFences(v->dev, 1, &v->fence, 1, 0);
        return r == vk::SUCCESS ? 1 : r == vk::TIMEOUT ? 0 : -1;
    });
    if (!done) vk_wait(v, v->fence, "a frame's wait");
    // Cleared even when the wait failed: after a loss nothing runs any more, and a flag left set
    // would only cause more waits.
    v->in_flight = false;
    v->stage_busy = false;
}

// Waits for the frames of both slots. stage_busy is not touched for the other slot, since it
// describes only the current slot's staging buffer.
void vk_wait_frames(mivo_vk *v) {
    vk_wait_frame(v);
    if (!v->other.in_flight) return;
    vk_sub_wait(v, v->other.seq);
    vk_wait(v, v->other.fence, "a frame's wait");
    v->other.in_flight = false;
}

// Waits for everything handed over: both frames, the pending submissions and both presentations.
// vk_make_target needs this before it frees images that any of them may use.
void vk_wait_all(mivo_vk *v) {
    vk_wait_frames(v);
    vk_sub_drain(v);
    // The current slot has no vk_slot of its own, its fields lie directly in v; the null entry
    // stands for it, so that one loop body serves both slots.
    for (vk_slot *s : {(vk_slot *)nullptr, &v->other}) {
        bool &used = s ? s->present_used : v->present_used;
        if (!used) continue;
        vk_wait(v, s ? s->pfence : v->pfence, "a presentation's wait");
        used = false;
    }
}

// Changes to the other frame slot by swapping its fields with those in v, so the rest of the code
// always works on v's own. The frame just recorded keeps running in v->other while the older one
// is waited for, which limits the frames in flight to two. A resource added per slot must be
// swapped here too. Queued uploads have to be recorded or flushed before, because they hold
// offsets into the staging buffer that is swapped away.
void vk_frame_next(mivo_vk *v) {
    vk_slot &o = v->other;
    std::swap(v->cmd, o.cmd);
    std::swap(v->pcmd, o.pcmd);
    std::swap(v->part, o.part);
    std::swap(v->fence, o.fence);
    std::swap(v->pfence, o.pfence);
    std::swap(v->acquired, o.acquired);
    std::swap(v->in_flight, o.in_flight);
    std::swap(v->present_used, o.present_used);
    std::swap(v->vbuf, o.vbuf);
    std::swap(v->ibuf, o.ibuf);
    std::swap(v->stage, o.stage);
    std::swap(v->lvbuf, o.lvbuf);
    std::swap(v->libuf, o.libuf);
    std::swap(v->obuf, o.obuf);
    for (int i = 0; i < 3; i++) std::swap(v->mubo[i], o.mubo[i]);
    std::swap(v->mesh_set, o.mesh_set);
    // The submission numbers move with their fences; otherwise the waits below would pair one
    // slot's fence with the other slot's submission.
    std::swap(v->seq, o.seq);
    std::swap(v->pseq, o.pseq);
    // These three describe the slot just swapped in. Its staging buffer is filled from the start
    // again, which is allowed because the wait below ends the last frame that read from it.
    v->slot_used = false;
    v->stage_busy = false;
    v->stage_used = 0;
    vk_wait_frame(v);
    // The presentation has its own submission and fence, so a finished frame does not show that
    // pcmd can be recorded again.
    if (v->present_used) {
        vk_sub_wait(v, v->pseq);
        vk_wait(v, v->pfence, "a presentation's wait");
        v->present_used = false;
    }
}

// ---- Images and buffers ----------------------------------------------------------------------

namespace {

// MIVO_VK_TILING=optimal, read once per run.
bool tiling_optimal_only() {
    static const bool only = [] {
        const char *e = mivo_env("MIVO_VK_TILING");
        return e && !strcmp(e, "optimal");
    }();
    return only;
}

// The image's view; on failure the image is freed.
bool view_make(mivo_vk *v, vk_image *im, u32 format, vk::Flags aspect) {
    // The view covers the one mip level and one layer that image_info creates. A depth image
    // passes both its aspects, which suits an attachment.
    vk::ImageViewCreateInfo vi{};
    vi.sType = vk::STYPE_IMAGE_VIEW_CREATE_INFO;
    vi.image = im->image;
    vi.viewType = vk::IMAGE_VIEW_TYPE_2D;
    vi.format = format;
    vi.subresourceRange = {aspect, 0, 1, 0, 1};
    if (v->f.vkCreateImageView(v->dev, &vi, nullptr, &im->view) == vk::SUCCESS) return true;
    // The output handle of a failed call is not to be relied on, so it is cleared before
    // vk_image_free looks at it.
    im->view = 0;
    vk_image_free(v, im);
    return false;
}

// Whether a w x h image may be made at all on this device.
bool image_size_ok(const mivo_vk *v, int w, int h) {
    // The sides are limited one by one, and the limit itself is allowed. With image_max 0 or less
    // there is no upper bound.
    return w >= 1 && h >= 1 && (v->image_max <= 0 || (w <= v->image_max && h <= v->image_max));
}

// A single-level 2D image of `format`, w x h, in one queue family, its contents undefined.
vk::ImageCreateInfo image_info(u32 format, int w, int h, u32 tiling, vk::Flags usage) {
    vk::ImageCreateInfo ci{};
    ci.sType = vk::STYPE_IMAGE_CREATE_INFO;
    ci.imageType = vk::IMAGE_TYPE_2D;
    ci.format = format;
    ci.extent = {(u32)w, (u32)h, 1};
    ci.mipLevels = ci.arrayLayers = 1;
    ci.samples = vk::SAMPLE_COUNT_1_BIT;
    ci.tiling = tiling;
    ci.usage = usage;
    ci.sharingMode = vk::SHARING_MODE_EXCLUSIVE;
    // An image created like this needs a layout transition before its first use. vk_image_make
    // records one; vk_image_host leaves that to its caller.
    ci.initialLayout = vk::IMAGE_LAYOUT_UNDEFINED;
    return ci;
}

// Imports `bytes` of the caller's memory at `pixels` for a resource needing memory `mr`: false
// when no memory type serves both or the import fails.
bool host_import(mivo_vk *v, void *pixels, u64 bytes, const vk::MemoryRequirements &mr, vk::DeviceMemory *mem) {
    // The memory stays the caller's: freeing the Vulkan handle ends the import, not the
    // allocation, so `pixels` must outlive the image or buffer bound to it. The address and size
    // must already have passed vk_host_fits.
    vk::MemoryHostPointerPropertiesEXT hp{vk::STYPE_MEMORY_HOST_POINTER_PROPERTIES_EXT, nullptr, 0};
    // The import is exactly `bytes` long, so a resource whose requirement is larger cannot be
    // bound to it.
    if (mr.size > bytes ||
        v->f.vkGetMemoryHostPointerPropertiesEXT(v->dev, vk::EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT,
                                                 pixels, &hp) != vk::SUCCESS)
        return false;
    // Both masks have to agree. If the resource allows 0b0110 and the pointer 0b1100, only type 2
    // is left. No property flags are asked for, as the memory already exists.
    const int t = mem_type(v, mr.memoryTypeBits & hp.memoryTypeBits, 0);
    vk::ImportMemoryHostPointerInfoEXT ii{vk::STYPE_IMPORT_MEMORY_HOST_POINTER_INFO_EXT, nullptr,
                                          vk::EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT, pixels};
    // A t of -1 gives a meaningless index here, but the test of t comes before the allocation and
    // stops it from being used.
    vk::MemoryAllocateInfo ai{vk::STYPE_MEMORY_ALLOCATE_INFO, &ii, bytes, (u32)t};
    if (t >= 0 && v->f.vkAllocateMemory(v->dev, &ai, nullptr, mem) == vk::SUCCESS) return true;
    *mem = 0;
    return false;
}

}  // namespace

bool vk_host_fits(const mivo_vk *v, const void *pixels, u64 bytes) {
    // An alignment of 0 means that imports are unavailable, and it is tested first, which also
    // avoids the division by zero. With 4096, an aligned picture of 1920 x 1080 x 4 = 8294400
    // bytes fits as 2025 whole units, while 800 x 600 x 4 = 1920000 bytes (468.75 units) does not.
    const u64 a = v->host_align;
    return a && pixels && bytes && (uintptr_t)pixels % a == 0 && bytes % a == 0;
}

// Makes an image whose texels are the caller's own memory, so that drawing into it needs no copy
// afterwards. `pitch` is in bytes. On false *im is empty and the caller has to present another
// way; on true the layout is still undefined.
bool vk_image_host(mivo_vk *v, vk_image *im, void *pixels, int w, int h, size_t pitch) {
    *im = vk_image{};
    const u64 bytes = (u64)pitch * (u64)h;
    if (!vk_host_fits(v, pixels, bytes) || !image_size_ok(v, w, h) || pitch < (size_t)w * 4) return false;
    const u32 format = vk::FORMAT_B8G8R8A8_UNORM;
    const vk::Flags need = vk::FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | vk::FORMAT_FEATURE_BLIT_DST_BIT |
                           vk::FORMAT_FEATURE_TRANSFER_DST_BIT;
    vk::FormatProperties fp{};
    v->f.vkGetPhysicalDeviceFormatProperties(v->phys, format, &fp);
    // The features are checked for linear tiling, since many formats support less there than with
    // optimal tiling.
    if ((fp.linearTilingFeatures & need) != need) return false;
    vk::ExternalMemoryImageCreateInfo ei{vk::STYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO, nullptr,
                                         vk::EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT};
    // Only linear tiling has rows at a known pitch, which the caller's memory needs. The external
    // memory struct chained below declares that imported memory will be bound.
    vk::ImageCreateInfo ci = image_info(format, w, h, vk::IMAGE_TILING_LINEAR,
                                        vk::IMAGE_USAGE_COLOR_ATTACHMENT_BIT | vk::IMAGE_USAGE_TRANSFER_DST_BIT);
    ci.pNext = &ei;
    if (v->f.vkCreateImage(v->dev, &ci, nullptr, &im->image) != vk::SUCCESS) {
        im->image = 0;
        return false;
    }
    // The device's rows must be the memory's rows: the same pitch from the first byte on.
    vk::MemoryRequirements mr{};
    v->f.vkGetImageMemoryRequirements(v->dev, im->image, &mr);
    const vk::ImageSubresource sub{vk::IMAGE_ASPECT_COLOR_BIT, 0, 0};
    vk::SubresourceLayout lay{};
    v->f.vkGetImageSubresourceLayout(v->dev, im->image, &sub, &lay);
    // Example: 1000 pixels with a pitch of 4000 bytes on a device that rounds rows up to 64 gives
    // a rowPitch of 4032. Every row after the first would be displaced, so the image is refused.
    if (lay.offset != 0 || lay.rowPitch != pitch || !host_import(v, pixels, bytes, mr, &im->mem) ||
        v->f.vkBindImageMemory(v->dev, im->image, im->mem, 0) != vk::SUCCESS) {
        vk_image_free(v, im);
        return false;
    }
    // view_make has already freed the image when it fails, so there is nothing left to release
    // here.
    if (!view_make(v, im, format, vk::IMAGE_ASPECT_COLOR_BIT)) return false;
    im->w = w, im->h = h, im->format = format, im->bytes = bytes;
    return true;
}

// The same import for a plain buffer, which only serves as a copy destination and so has no tiling
// or row pitch to match. `map` stays null: the caller already has the address.
bool vk_buffer_host(mivo_vk *v, vk_buffer *b, void *pixels, u64 bytes) {
    *b = vk_buffer{};
    if (!vk_host_fits(v, pixels, bytes)) return false;
    vk::ExternalMemoryBufferCreateInfo ei{vk::STYPE_EXTERNAL_MEMORY_BUFFER_CREATE_INFO, nullptr,
                                          vk::EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT};
    vk::BufferCreateInfo ci{vk::STYPE_BUFFER_CREATE_INFO, &ei, 0, bytes, vk::BUFFER_USAGE_TRANSFER_DST_BIT,
                            vk::SHARING_MODE_EXCLUSIVE, 0, nullptr};
    if (v->f.vkCreateBuffer(v->dev, &ci, nullptr, &b->buf) != vk::SUCCESS) {
        b->buf = 0;
        return false;
    }
    vk::MemoryRequirements mr{};
    v->f.vkGetBufferMemoryRequirements(v->dev, b->buf, &mr);
    if (!host_import(v, pixels, bytes, mr, &b->mem) || v->f.vkBindBufferMemory(v->dev, b->buf, b->mem, 0) != vk::SUCCESS) {
        vk_buffer_free(v, b);
        return false;
    }
    b->size = bytes;
    return true;
}

// Creates the image, binds memory, makes the view and then submits a one-shot command and waits
// for it. It uses v->ucmd, so it must not be called between vk_one_begin and vk_one_end. On false
// *im is empty.
bool vk_image_make(mivo_vk *v, vk_image *im, u32 format, int w, int h, vk::Flags usage, vk::Flags aspect) {
    *im = vk_image{};
    if (!image_size_ok(v, w, h)) return false;
    vk::ImageCreateInfo ci = image_info(format, w, h, vk::IMAGE_TILING_OPTIMAL, usage);
    if (v->f.vkCreateImage(v->dev, &ci, nullptr, &im->image) != vk::SUCCESS) {
        im->image = 0;
        return false;
    }
    vk::MemoryRequirements mr{};
    v->f.vkGetImageMemoryRequirements(v->dev, im->image, &mr);
    // Drivers that pad optimal attachments: a linear image when it needs at most three quarters
    // of the memory (MIVO_VK_TILING=optimal keeps optimal).
    const vk::Flags attach = vk::IMAGE_USAGE_COLOR_ATTACHMENT_BIT | vk::IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    // Six bytes a pixel is the limit above which a linear image is tried. At 640 x 480 that is
    // 1843200 bytes: a tight four-byte image of 1228800 passes without a trial, one padded to
    // 2097152 does not.
    if ((usage & attach) && mr.size > (u64)w * (u64)h * 6 && !tiling_optimal_only()) {
        vk::FormatProperties fp{};
        v->f.vkGetPhysicalDeviceFormatProperties(v->phys, format, &fp);
        vk::Flags need = (usage & vk::IMAGE_USAGE_COLOR_ATTACHMENT_BIT ? (vk::Flags)vk::FORMAT_FEATURE_COLOR_ATTACHMENT_BIT : 0) |
                         (usage & vk::IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
                              ? (vk::Flags)vk::FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT
                              : 0);
        vk::Image lin = 0;
        ci.tiling = vk::IMAGE_TILING_LINEAR;
        if ((fp.linearTilingFeatures & need) == need && v->f.vkCreateImage(v->dev, &ci, nullptr, &lin) == vk::SUCCESS) {
            vk::MemoryRequirements lr{};
            v->f.vkGetImageMemoryRequirements(v->dev, lin, &lr);
            // Continuing that example, a linear image of 1228800 bytes gives 4915200 against
            // 6291456 and is taken. The integer form avoids fractions.
            if (lr.size * 4 <= mr.size * 3) {
                v->f.vkDestroyImage(v->dev, im->image, nullptr);
                // The requirements change along with the image; the size and the memory types used
                // below must be those of the image that was kept.
                im->image = lin, mr = lr;
            } else {
                v->f.vkDestroyImage(v->dev, lin, nullptr);
            }
        }
    }
    int t = -1;
    // Memory is tried from the most to the least wanted: lazily allocated, device local, then any
    // allowed type. `lazy` records whether the first attempt succeeded, for the log and the memory
    // report.
    if (usage & vk::IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT) {
        t = mem_type(v, mr.memoryTypeBits, vk::MEMORY_PROPERTY_DEVICE_LOCAL_BIT | vk::MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT);
        im->lazy = t >= 0;
    }
    if (t < 0) t = mem_type(v, mr.memoryTypeBits, vk::MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (t < 0) t = mem_type(v, mr.memoryTypeBits, 0);
    vk::MemoryAllocateInfo ai{vk::STYPE_MEMORY_ALLOCATE_INFO, nullptr, mr.size, (u32)t};
    // The test of t comes first, so the cast of -1 above never reaches the driver.
    if (t < 0 || v->f.vkAllocateMemory(v->dev, &ai, nullptr, &im->mem) != vk::SUCCESS ||
        v->f.vkBindImageMemory(v->dev, im->image, im->mem, 0) != vk::SUCCESS) {
        vk_image_free(v, im);
        return false;
    }
    if (!view_make(v, im, format, aspect)) return false;
    // `bytes` is what the driver required, padding included, not w * h * texel size. The memory
    // report adds up these values.
    im->w = w, im->h = h, im->format = format, im->bytes = mr.size;
    // Into its lasting layout, a colour image cleared to zero when it can be written.
    if (!vk_one_begin(v)) {
        vk_image_free(v, im);
        return false;
    }
    bool depth = aspect != vk::IMAGE_ASPECT_COLOR_BIT;
    vk::ImageMemoryBarrier b{};
    b.sType = vk::STYPE_IMAGE_MEMORY_BARRIER;
    b.srcAccessMask = vk::ACCESS_MEMORY_WRITE_BIT;
    b.dstAccessMask = vk::ACCESS_MEMORY_READ_BIT | vk::ACCESS_MEMORY_WRITE_BIT;
    b.oldLayout = vk::IMAGE_LAYOUT_UNDEFINED;
    // Colour images stay in the GENERAL layout for good: vk_set_make and vk_record_uploads both
    // name it, so no further transitions have to be tracked. The price is that a new use must keep
    // to this layout as well.
    b.newLayout = depth ? vk::IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL : vk::IMAGE_LAYOUT_GENERAL;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = vk::QUEUE_FAMILY_IGNORED;
    b.image = im->image;
    b.subresourceRange = {aspect, 0, 1, 0, 1};
    v->f.vkCmdPipelineBarrier(v->ucmd, vk::PIPELINE_STAGE_ALL_COMMANDS_BIT, vk::PIPELINE_STAGE_ALL_COMMANDS_BIT, 0,
                              0, nullptr, 0, nullptr, 1, &b);
    // vkCmdClearColorImage requires the transfer destination usage. An image without it keeps
    // undefined contents until it is first drawn.
    if (!depth && (usage & vk::IMAGE_USAGE_TRANSFER_DST_BIT)) {
        vk::ClearColorValue zero{};
        v->f.vkCmdClearColorImage(v->ucmd, im->image, vk::IMAGE_LAYOUT_GENERAL, &zero, 1, &b.subresourceRange);
        vk_barrier(v, v->ucmd);
    }
    // vk_one_end returns only after the commands have finished, so a true result means that the
    // image is in its layout and ready.
    if (!vk_one_end(v)) {
        vk_image_free(v, im);
        return false;
    }
    return true;
}

void vk_image_free(mivo_vk *v, vk_image *im) {
    // Null handles are skipped and the struct is emptied at the end, so half-made images and
    // repeated calls are both fine. There is no wait here: the caller must know that the GPU no
    // longer uses the image.
    if (!v->dev) return;
    if (im->view) v->f.vkDestroyImageView(v->dev, im->view, nullptr);
    if (im->image) v->f.vkDestroyImage(v->dev, im->image, nullptr);
    if (im->mem) v->f.vkFreeMemory(v->dev, im->mem, nullptr);
    *im = vk_image{};
}

// The buffer stays mapped at `map` until it is freed. Its memory is host coherent, so writes need
// no explicit flush.
bool vk_buffer_make(mivo_vk *v, vk_buffer *b, u64 size, vk::Flags usage, bool read) {
    *b = vk_buffer{};
    vk::BufferCreateInfo ci{vk::STYPE_BUFFER_CREATE_INFO, nullptr, 0, size, usage, vk::SHARING_MODE_EXCLUSIVE, 0, nullptr};
    if (v->f.vkCreateBuffer(v->dev, &ci, nullptr, &b->buf) != vk::SUCCESS) {
        b->buf = 0;
        return false;
    }
    vk::MemoryRequirements mr{};
    v->f.vkGetBufferMemoryRequirements(v->dev, b->buf, &mr);
    const vk::Flags host = vk::MEMORY_PROPERTY_HOST_VISIBLE_BIT | vk::MEMORY_PROPERTY_HOST_COHERENT_BIT;
    // For `read`, cached memory is preferred, because the processor reads uncached memory very
    // slowly. It is a preference only: without such a type the next line takes plain coherent
    // memory.
    int t = read ? mem_type(v, mr.memoryTypeBits, host | vk::MEMORY_PROPERTY_HOST_CACHED_BIT) : -1;
    if (t < 0) t = mem_type(v, mr.memoryTypeBits, host);
    vk::MemoryAllocateInfo ai{vk::STYPE_MEMORY_ALLOCATE_INFO, nullptr, mr.size, (u32)t};
    if (t < 0 || v->f.vkAllocateMemory(v->dev, &ai, nullptr, &b->mem) != vk::SUCCESS ||
        v->f.vkBindBufferMemory(v->dev, b->buf, b->mem, 0) != vk::SUCCESS ||
        v->f.vkMapMemory(v->dev, b->mem, 0, mr.size, 0, &b->map) != vk::SUCCESS) {
        vk_buffer_free(v, b);
        return false;
    }
    // This is the size asked for, which may be less than the driver's mr.size, so that offsets are
    // checked against the buffer and not its padding.
    b->size = size;
    return true;
}

void vk_buffer_free(mivo_vk *v, vk_buffer *b) {
    if (!v->dev) return;
    if (b->buf) v->f.vkDestroyBuffer(v->dev, b->buf, nullptr);
    if (b->mem) v->f.vkFreeMemory(v->dev, b->mem, nullptr);  // unmaps
    *b = vk_buffer{};
}

bool vk_buffer_fit(mivo_vk *v, vk_buffer *b, u64 need, vk::Flags usage) {
    // A buffer that is large enough is kept with its contents. Growing does not copy: the old
    // contents and any pointer into the old `map` are gone, so call it before writing and only
    // when the GPU has finished with the buffer.
    if (b->buf && b->size >= need) return true;
    vk_buffer nb{};
    // Twice the need, but at least 4096: a need of 1000 gives 4096 and a need of 3000 gives 6000.
    // The slack saves a reallocation for each small increase. If this fails, the old buffer
    // remains.
    if (!vk_buffer_make(v, &nb, std::max<u64>(need * 2, 4096), usage, false)) return false;
    vk_buffer_free(v, b);
    *b = nb;
    return true;
}

// ---- Commands --------------------------------------------------------------------------------

void vk_barrier(mivo_vk *v, vk::CommandBuffer c) {
    // The widest barrier there is: everything recorded before finishes, and its writes become
    // visible to all that follows. It costs some overlap on the GPU but needs no knowledge of what
    // surrounds it.
    vk::MemoryBarrier mb{vk::STYPE_MEMORY_BARRIER, nullptr, vk::ACCESS_MEMORY_WRITE_BIT,
                         vk::ACCESS_MEMORY_READ_BIT | vk::ACCESS_MEMORY_WRITE_BIT};
    v->f.vkCmdPipelineBarrier(c, vk::PIPELINE_STAGE_ALL_COMMANDS_BIT, vk::PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &mb, 0,
                              nullptr, 0, nullptr);
}

// Starts recording into v->ucmd; vk_one_end submits it and waits. There is one such buffer and one
// fence, so pairs cannot be nested. The reset is allowed because the previous pair waited for its
// end.
bool vk_one_begin(mivo_vk *v) {
    if (v->lost) return false;
    v->f.vkResetCommandBuffer(v->ucmd, 0);
    vk::CommandBufferBeginInfo bi{vk::STYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr,
                                  vk::COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT, nullptr};
    return vk_ok(v, v->f.vkBeginCommandBuffer(v->ucmd, &bi), "a one-shot command's start");
}

// Submits what was recorded since vk_one_begin and blocks until the GPU has done it. On true, all
// its effects are complete.
bool vk_one_end(mivo_vk *v) {
    if (!vk_ok(v, v->f.vkEndCommandBuffer(v->ucmd), "a one-shot command's end")) return false;
    // Vulkan forbids submitting to one queue from two threads at the same time, so the submissions
    // handed over earlier are drained before this direct one. That also keeps them ahead of it in
    // queue order.
    vk_sub_drain(v);
    v->f.vkResetFences(v->dev, 1, &v->ufence);
    vk::SubmitInfo si{vk::STYPE_SUBMIT_INFO, nullptr, 0, nullptr, nullptr, 1, &v->ucmd, 0, nullptr};
    vk::Result r = v->f.vkQueueSubmit(v->queue, 1, &si, v->ufence);
    // Any failure counts as a loss here, not only a lost device, since the fence was just reset
    // and would never be signalled.
    if (r != vk::SUCCESS) {
        vk_lose(v, r, "a one-shot submission");
        return false;
    }
    return vk_wait(v, v->ufence, "a one-shot command's wait");
}

// ---- Uploads ---------------------------------------------------------------------------------

void vk_image_upload(mivo_vk *v, const vk_image *im, int x, int y, int w, int h, const void *data, int bpp, int row) {
    // Copies the texels into the staging buffer now and queues the GPU copy for vk_record_uploads,
    // so `data` may be released on return. `row` is the source's row length in texels and `bpp` is
    // bytes per texel.
    if (!im->image || w < 1 || h < 1 || v->lost) return;
    u64 bytes = (u64)w * h * bpp;
    // The running frame still reads the staging buffer, so nothing may be written until it ends.
    // Pending copies go out first; the second wait covers the case with none pending.
    if (v->stage_busy) {
        if (v->up_count) vk_flush_uploads(v);
        vk_wait_frame(v);
    }
    // Rounds up to a multiple of 16: 20 becomes 32, and 32 stays. Vulkan wants copy offsets to be
    // multiples of the texel size and of 4, which 16 meets for texels of 1, 2, 4, 8 or 16 bytes.
    u64 at = (v->stage_used + 15) & ~(u64)15;
    // The queued copies read from this very buffer, so they are carried out before its space is
    // used again from 0.
    if (v->stage.buf && at + bytes > v->stage.size && v->up_count) {
        vk_flush_uploads(v);
        at = 0;
    }
    // Reached when there is no buffer or when even an empty one would be too small. No copy is
    // queled by now, so the old buffer can go. Sizes double from 1 MB: 5 MB of texels gives a
    // buffer of 8 MB.
    if (!v->stage.buf || at + bytes > v->stage.size) {
        u64 size = 1u << 20;
        while (size < bytes) size *= 2;
        vk_buffer nb{};
        if (!vk_buffer_make(v, &nb, size, vk::BUFFER_USAGE_TRANSFER_SRC_BIT, false)) return;
        vk_buffer_free(v, &v->stage);
        v->stage = nb;
        at = 0;
    }
    if (v->up_count == v->up_cap) {
        u32 cap = v->up_cap ? v->up_cap * 2 : 64;
        // On failure the old array remains valid and keeps its queued copies; only this upload is
        // dropped.
        vk_upload *n = (vk_upload *)mivo_realloc(v->ups, (size_t)cap * sizeof(vk_upload));
        if (!n) return;
        v->ups = n, v->up_cap = cap;
    }
    u8 *dst = (u8 *)v->stage.map + at;
    // Rows are packed tightly in the staging buffer. With w 3, row 8 and bpp 4, the second row
    // comes from byte 32 of the source and goes to byte 12.
    for (int r = 0; r < h; r++) memcpy(dst + (size_t)r * w * bpp, (const u8 *)data + (size_t)r * row * bpp, (size_t)w * bpp);
    vk_upload &u = v->ups[v->up_count++];
    u.image = im->image;
    // The two zeros after the offset tell Vulkan that the buffer's rows are as long as the copied
    // rectangle, which is how they were packed above.
    u.copy = vk::BufferImageCopy{at, 0, 0, {vk::IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {x, y, 0}, {(u32)w, (u32)h, 1}};
    v->stage_used = at + bytes;
}

// Records the queued copies in call order. Vulkan may run copies without a barrier between them in
// any order, so a barrier is put in where two of them touch the same texels and the later one must
// win. The list is not emptied here; that is for the caller to do.
void vk_record_uploads(mivo_vk *v, vk::CommandBuffer c) {
    if (!v->up_count) return;
    vk_barrier(v, c);
    u32 since = 0;  // the first copy recorded after the last barrier
    for (u32 i = 0; i < v->up_count; i++) {
        const vk_upload &u = v->ups[i];
        // After 256 copies without a barrier one is forced, so that no copy is compared with more
        // than 255 earlier ones and the search stays short in a long list.
        bool overlap = i - since >= 256;
        for (u32 k = since; k < i && !overlap; k++) {
            const vk_upload &o = v->ups[k];
            if (o.image != u.image) continue;
            const vk::BufferImageCopy &a = o.copy, &b = u.copy;
            // The rectangles are half open, so neighbours do not overlap: x from 0 to 16 and from
            // 16 to 32 fail on 16 < 16 and need no barrier.
            overlap = a.imageOffset.x < b.imageOffset.x + (int)b.imageExtent.width &&
                      b.imageOffset.x < a.imageOffset.x + (int)a.imageExtent.width &&
                      a.imageOffset.y < b.imageOffset.y + (int)b.imageExtent.height &&
                      b.imageOffset.y < a.imageOffset.y + (int)a.imageExtent.height;
        }
        // The barrier comes before copy i, so copies from i on form the new group and the earlier
        // ones need no more comparing.
        if (overlap) vk_barrier(v, c), since = i;
        v->f.vkCmdCopyBufferToImage(c, v->stage.buf, u.image, vk::IMAGE_LAYOUT_GENERAL, 1, &u.copy);
    }
    // Makes the new texels visible to whatever follows in the command buffer, such as draws that
    // sample them.
    vk_barrier(v, c);
}

void vk_flush_uploads(mivo_vk *v) {
    if (!v->up_count) return;
    // The wait comes before the copies are submitted, and it also leaves the staging buffer free
    // to be filled again once they are done.
    vk_wait_frame(v);
    if (vk_one_begin(v)) {
        vk_record_uploads(v, v->ucmd);
        vk_one_end(v);
    }
    // The list is emptied even if the commands could not start or failed, so on a lost device the
    // uploads are dropped instead of piling up.
    v->up_count = 0;
    v->stage_used = 0;
}

// ---- Pipelines -------------------------------------------------------------------------------

vk::Pipeline vk_pipeline_create(mivo_vk *v, const vk::PipelineShaderStageCreateInfo *stages,
                                const vk::PipelineVertexInputStateCreateInfo &vi,
                                const vk::PipelineDepthStencilStateCreateInfo &ds,
                                const vk::PipelineColorBlendAttachmentState &ba, const u32 *dyn, u32 n_dyn,
                                const vk::PipelineRenderingCreateInfo &ri) {
    vk::PipelineInputAssemblyStateCreateInfo ia{vk::STYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO, nullptr, 0,
                                                vk::PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, 0};
    // Viewport and scissor are counted but their pointers are null, so both must be among the
    // dynamic states in `dyn` and be set before each draw.
    vk::PipelineViewportStateCreateInfo vp{vk::STYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO, nullptr, 0, 1, nullptr, 1, nullptr};
    vk::PipelineRasterizationStateCreateInfo rs{};
    rs.sType = vk::STYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    rs.polygonMode = vk::POLYGON_MODE_FILL;
    // Nothing is culled, so triangles of either winding are drawn.
    rs.cullMode = vk::CULL_MODE_NONE;
    rs.frontFace = vk::FRONT_FACE_COUNTER_CLOCKWISE;
    rs.lineWidth = 1;
    vk::PipelineMultisampleStateCreateInfo ms{};
    ms.sType = vk::STYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    ms.rasterizationSamples = vk::SAMPLE_COUNT_1_BIT;
    vk::PipelineColorBlendStateCreateInfo cb{};
    cb.sType = vk::STYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    cb.attachmentCount = 1;
    cb.pAttachments = &ba;
    vk::PipelineDynamicStateCreateInfo dy{vk::STYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO, nullptr, 0, n_dyn, dyn};
    vk::GraphicsPipelineCreateInfo ci{};
    ci.sType = vk::STYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    // With dynamic rendering there is no render pass object: the attachment formats come from
    // `ri`, and they must match those of the images drawn into.
    ci.pNext = &ri;
    // `stages` must point at two entries, and blending is given for a single colour attachment.
    ci.stageCount = 2;
    ci.pStages = stages;
    ci.pVertexInputState = &vi;
    ci.pInputAssemblyState = &ia;
    ci.pViewportState = &vp;
    ci.pRasterizationState = &rs;
    ci.pMultisampleState = &ms;
    ci.pDepthStencilState = &ds;
    ci.pColorBlendState = &cb;
    ci.pDynamicState = &dy;
    ci.layout = v->layout;
    ci.basePipelineIndex = -1;
    vk::Pipeline p = 0;
    if (v->f.vkCreateGraphicsPipelines(v->dev, 0, 1, &ci, nullptr, &p) != vk::SUCCESS) return 0;
    return p;
}

// ---- Descriptor sets -------------------------------------------------------------------------

vk::DescriptorSet vk_set_make(mivo_vk *v, const vk_image *index, const vk_image *pal, const vk_image *direct) {
    // Allocates a set of the first layout and fills all its bindings. It returns 0 when the pool
    // is exhausted, and the caller releases the set with vk_set_free.
    vk::DescriptorSet s = 0;
    vk::DescriptorSetAllocateInfo ai{vk::STYPE_DESCRIPTOR_SET_ALLOCATE_INFO, nullptr, v->dpool, 1, &v->set_layout};
    if (v->f.vkAllocateDescriptorSets(v->dev, &ai, &s) != vk::SUCCESS) return 0;
    // All three bindings need a valid view, even those a draw does not use. A null or unmade image
    // is replaced by a one-texel dummy, of integer format for binding 0 and of colour format for
    // the others. The atlas passes null for `direct` and gets dummy_rgba there.
    const vk_image *im[3] = {index && index->view ? index : &v->dummy_u8, pal && pal->view ? pal : &v->dummy_rgba,
                             direct && direct->view ? direct : &v->dummy_rgba};
    vk::DescriptorImageInfo ii[3];
    vk::WriteDescriptorSet w[3];
    for (u32 i = 0; i < 3; i++) {
        ii[i] = {v->sampler, im[i]->view, vk::IMAGE_LAYOUT_GENERAL};
        w[i] = {vk::STYPE_WRITE_DESCRIPTOR_SET, nullptr, s, i, 0, 1, vk::DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                &ii[i], nullptr, nullptr};
    }
    v->f.vkUpdateDescriptorSets(v->dev, 3, w, 0, nullptr);
    return s;
}

// The size of one subpixel step: 4 bits give 1/16 and 8 bits give 1/256. The cap at 12, or 1/4096,
// also keeps the shift within the width of a u32.
f32 vk_subpixel(u32 bits) { return 1.0f / (f32)(1u << std::min<u32>(bits, 12)); }

void vk_set_free(mivo_vk *v, vk::DescriptorSet *s) {
    // The GPU must have finished with the set. The handle is cleared in every case, so a second
    // call does nothing.
    if (*s && v->dev) v->f.vkFreeDescriptorSets(v->dev, v->dpool, 1, s);
    *s = 0;
}

// ---- Target ----------------------------------------------------------------------------------

bool vk_make_target(mivo_vk *v, int w, int h) {
    // Both frame slots may still draw to or read from the old target, so everything is waited for
    // before anything is freed. The sets go before the images whose views they hold.
    vk_wait_all(v);
    vk_bake_drop(v);
    vk_set_free(v, &v->frame_set);
    vk_set_free(v, &v->color_set);
    vk_image_free(v, &v->frame);
    vk_image_free(v, &v->color);
    vk_image_free(v, &v->depth);
    // The size is recorded before the images are made, so after a false result it already names
    // the new size although there is no target.
    v->gpu.f.w = w, v->gpu.f.h = h;
    mivo_gpu_picture_forget(&v->gpu.picture);
    if (!vk_image_make(v, &v->color, vk::FORMAT_R8G8B8A8_UNORM, w, h,
                       vk::IMAGE_USAGE_TRANSFER_SRC_BIT | vk::IMAGE_USAGE_TRANSFER_DST_BIT |
                           vk::IMAGE_USAGE_SAMPLED_BIT | vk::IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                       vk::IMAGE_ASPECT_COLOR_BIT))
        return false;
    // The transient usage lets vk_image_make look for lazily allocated memory, which tiled GPUs
    // may never have to back in full.
    if (!vk_image_make(v, &v->depth, v->depth_format, w, h,
                       vk::IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | vk::IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT,
                       vk::IMAGE_ASPECT_DEPTH_BIT | vk::IMAGE_ASPECT_STENCIL_BIT)) {
        vk_image_free(v, &v->color);
        return false;
    }
    if (v->depth.lazy)
        mivo_log_at(MIVO_LOG_INFO, "vulkan: the depth and stencil %d x %d in lazily allocated memory\n", w, h);
    return true;
}

// ---- Life ------------------------------------------------------------------------------------

mivo_vk *mivo_vk_create(mivo_vk_getproc getproc, const char *const *inst_exts, int n_exts, int width, int height,
                        char *err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    // The zero fill matters: each handle starts as null, so mivo_vk_destroy can be called after a
    // failure at any step below and skips what was never made.
    mivo_vk *v = (mivo_vk *)mivo_calloc(1, sizeof(mivo_vk));
    if (!v) {
        mivo_put_text(err, err_size, "out of memory");
        return nullptr;
    }
    v->getproc = getproc;
    v->logged_mode = -1;  // no present mode logged yet
    v->gpu.tex_size = sizeof(vk_tex);
    v->gpu.ops = &vk_tex_ops;
    v->gpu.user = v;
    v->gpu.f.frame_up = false;
    if (!instance_make(getproc, inst_exts, n_exts, &v->inst, &v->f, err, err_size)) goto failed;
    if (!device_make(v, inst_exts, n_exts, err, err_size) || !sync_make(v, err, err_size) ||
        !layouts_make(v, err, err_size))
        goto failed;
    {
        // The braces around this and the following steps keep their locals in inner scopes. C++
        // does not allow a goto to jump forward past an initialised variable that is still in
        // scope at the label.
        vk::FormatProperties fp{};
        v->f.vkGetPhysicalDeviceFormatProperties(v->phys, vk::FORMAT_D24_UNORM_S8_UINT, &fp);
        // Vulkan guarantees that at least one of these two formats works as a depth and stencil
        // attachment, so the second needs no check of its own.
        v->depth_format = (fp.optimalTilingFeatures & vk::FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)
                              ? vk::FORMAT_D24_UNORM_S8_UINT
                              : vk::FORMAT_D32_SFLOAT_S8_UINT;
    }
    v->vs = vk_module(v, mivo_vk_spv_scene_vert, sizeof mivo_vk_spv_scene_vert);
    v->fs = vk_module(v, mivo_vk_spv_scene_frag, sizeof mivo_vk_spv_scene_frag);
    if (!v->vs || !v->fs) {
        mivo_put_text(err, err_size, "the shaders did not load");
        goto failed;
    }
    {
        const vk::Flags use = vk::IMAGE_USAGE_SAMPLED_BIT | vk::IMAGE_USAGE_TRANSFER_DST_BIT;
        // These come before the atlas, because atlas_make builds a set without a direct image and
        // vk_set_make then puts dummy_rgba in its place.
        if (!vk_image_make(v, &v->dummy_u8, vk::FORMAT_R8_UINT, 1, 1, use, vk::IMAGE_ASPECT_COLOR_BIT) ||
            !vk_image_make(v, &v->dummy_rgba, vk::FORMAT_R8G8B8A8_UNORM, 1, 1, use, vk::IMAGE_ASPECT_COLOR_BIT)) {
            mivo_put_text(err, err_size, "no dummy images");
            goto failed;
        }
    }
    {
        mivo_gpu_atlas &a = v->gpu.atlas;
        int lim = v->image_max;
        // The starting sizes and the largest heights the atlas may reach, each cut to the device's
        // limit. With a limit of 2048 the index plane starts at 2048 x 1024 and may grow to a
        // height of 2048.
        a.w = std::min(lim, 4096), a.h = std::min(lim, 1024), a.pal_h = std::min(lim, 512);
        a.max_h = std::min(lim, 3072), a.pal_max_h = std::min(lim, 2048);
        if (!atlas_make(v, true, true)) {
            mivo_put_text(err, err_size, "no atlas");
            goto failed;
        }
        vk_flat_texel(v);
    }
    {
        // A width or height of 0 or less, as a minimised window may have, becomes 1, since Vulkan
        // has no empty images.
        int w = std::max(width, 1), h = std::max(height, 1);
        if (w > v->image_max || h > v->image_max) {
            mivo_put_text(err, err_size, "a frame of %d x %d is past the device's largest (%d a side)", w, h, v->image_max);
            goto failed;
        }
        if (!vk_make_target(v, w, h)) {
            mivo_put_text(err, err_size, "no target of %d x %d", w, h);
            goto failed;
        }
    }
    // Without uniform blocks that hold every node the back end draws no GPU meshes.
    v->mesh_ok = v->ubo_range >= VK_MESH_BLOCK && vk_mesh_make(v);
    // With meshes the frame may keep the painter's order through the depth buffer (opaque work
    // front to back); MIVO_VK_ORDER starting with '0' keeps submission order.
    if (v->mesh_ok) {
        v->gpu.f.order_on = !mivo_env_off("MIVO_VK_ORDER");
    }
    if (!vk_ring_start(v)) {
        mivo_put_text(err, err_size, "no submission thread");
        goto failed;
    }
    mivo_log_at(MIVO_LOG_INFO, "vulkan: %s\n", v->name);
    return v;
failed:
    // The message is already in err. Destruction accepts the half-built state, so each failing
    // step needs no cleanup of its own.
    mivo_vk_destroy(v);
    return nullptr;
}

// Reports what mivo_vk_create would choose without making a device: none, a CPU implementation or
// a GPU. The reason for a failure stays in the local err and is not passed on.
int mivo_vk_probe(mivo_vk_getproc getproc, char *name, size_t name_size) {
    if (name && name_size) name[0] = 0;
    vk_fns f{};
    vk::Instance inst = nullptr;
    char err[128];
    int kind = MIVO_VK_PROBE_NONE;
    if (instance_make(getproc, nullptr, 0, &inst, &f, err, sizeof err)) {
        const pick pk = pick_device(f, inst);
        if (pk.index >= 0) {
            vk::PhysicalDeviceProperties p{};
            f.vkGetPhysicalDeviceProperties(pk.dev, &p);
            if (name && name_size) device_name(p, name, name_size);
            kind = cpu_type(p) ? MIVO_VK_PROBE_CPU : MIVO_VK_PROBE_GPU;
        }
    }
    // instance_make can fail after it has created the instance, so the release depends on the
    // handle and not on its result.
    if (inst && f.vkDestroyInstance) f.vkDestroyInstance(inst, nullptr);
    return kind;
}

void mivo_vk_destroy(void *self) {
    mivo_vk *v = vk_of(self);
    if (!v) return;
    // The background work is stopped first, so that nothing can submit or create objects while the
    // device is waited for and taken apart.
    vk_warm_stop(v);
    vk_ring_stop(v);
    if (v->dev) {
        // Nothing below may be destroyed while the GPU uses it, and this one wait covers all of
        // it.
        v->f.vkDeviceWaitIdle(v->dev);
        vk_present_free(v);
        vk_textures_free(v);
        // Sets go back to their pool, so they are freed while dpool still exists; it is destroyed
        // further down.
        vk_set_free(v, &v->frame_set);
        vk_set_free(v, &v->color_set);
        vk_set_free(v, &v->atlas_set);
        vk_image_free(v, &v->frame);
        vk_image_free(v, &v->color);
        vk_image_free(v, &v->depth);
        vk_image_free(v, &v->atlas_index);
        vk_image_free(v, &v->atlas_pal);
        vk_image_free(v, &v->dummy_u8);
        vk_image_free(v, &v->dummy_rgba);
        vk_buffer_free(v, &v->vbuf);
        vk_buffer_free(v, &v->ibuf);
        vk_buffer_free(v, &v->rbuf);
        vk_buffer_free(v, &v->stage);
        vk_buffer_free(v, &v->other.vbuf);
        vk_buffer_free(v, &v->other.ibuf);
        vk_buffer_free(v, &v->other.stage);
        vk_buffer_free(v, &v->lvbuf);
        vk_buffer_free(v, &v->libuf);
        vk_buffer_free(v, &v->other.lvbuf);
        vk_buffer_free(v, &v->other.libuf);
        vk_pipelines_free(v);
        vk_mesh_free(v);
        vk_effects_free(v);
        if (v->vs) v->f.vkDestroyShaderModule(v->dev, v->vs, nullptr);
        if (v->fs) v->f.vkDestroyShaderModule(v->dev, v->fs, nullptr);
        if (v->layout) v->f.vkDestroyPipelineLayout(v->dev, v->layout, nullptr);
        if (v->dpool) v->f.vkDestroyDescriptorPool(v->dev, v->dpool, nullptr);
        if (v->set_layout) v->f.vkDestroyDescriptorSetLayout(v->dev, v->set_layout, nullptr);
        if (v->mesh_set_layout) v->f.vkDestroyDescriptorSetLayout(v->dev, v->mesh_set_layout, nullptr);
        if (v->sampler) v->f.vkDestroySampler(v->dev, v->sampler, nullptr);
        if (v->fence) v->f.vkDestroyFence(v->dev, v->fence, nullptr);
        if (v->ufence) v->f.vkDestroyFence(v->dev, v->ufence, nullptr);
        if (v->pfence) v->f.vkDestroyFence(v->dev, v->pfence, nullptr);
        if (v->other.fence) v->f.vkDestroyFence(v->dev, v->other.fence, nullptr);
        if (v->other.pfence) v->f.vkDestroyFence(v->dev, v->other.pfence, nullptr);
        if (v->acquired) v->f.vkDestroySemaphore(v->dev, v->acquired, nullptr);
        if (v->other.acquired) v->f.vkDestroySemaphore(v->dev, v->other.acquired, nullptr);
        for (vk::Semaphore s : v->rendered)
            if (s) v->f.vkDestroySemaphore(v->dev, s, nullptr);
        // Destroying the pool also frees every command buffer that sync_make allocated from it.
        // The device goes last, after all that was made from it.
        if (v->pool) v->f.vkDestroyCommandPool(v->dev, v->pool, nullptr);
        v->f.vkDestroyDevice(v->dev, nullptr);
    }
    if (v->inst && v->f.vkDestroyInstance) v->f.vkDestroyInstance(v->inst, nullptr);
    // From here on it is host memory only, which exists whether or not a device was made. v is
    // freed last, as the other calls still read from it.
    mivo_free(v->ups);
    vk_regroup_free(v);
    mivo_free(v->gpu.tex);
    mivo_gpu_frame_free(&v->gpu.f);
    mivo_gpu_stream_free(&v->bake_st);
    mivo_gpu_shelves_free(&v->gpu.atlas.packer);
    mivo_free(v);
}

void mivo_vk_resize(void *self, int w, int h) {
    mivo_vk *v = vk_of(self);
    // An unchanged size returns early, because vk_make_target would wait for all frames and
    // discard the picture for nothing.
    if (!v || w < 1 || h < 1 || (w == v->gpu.f.w && h == v->gpu.f.h)) return;
    // A size past the device's limit is ignored, and the present target stays in use.
    if (w > v->image_max || h > v->image_max) return;
    vk_make_target(v, w, h);
}

void mivo_vk_set_dither(mivo_vk *v, bool on) {
    // Stored inverted, so that the zeroed state of a new back end means dithering is on.
    if (v) v->no_dither = !on;
}
void mivo_vk_set_ps1_colour(mivo_vk *v, bool on) {
    if (v) v->ps1_colour = on;
}
void mivo_vk_set_depth_mode(mivo_vk *v, int mode) {
    if (v) v->gpu.f.depth_buffer = mode;
}
// The text lies inside the back end, so the pointer is valid only until mivo_vk_destroy.
const char *mivo_vk_device_name(const void *self) { return self ? vk_of(self)->name : ""; }
u32 mivo_vk_driver_version(const mivo_vk *v) { return v ? v->driver_version : 0; }
int mivo_vk_max_frame(const void *self) { return self ? vk_of(self)->image_max : 0; }
void mivo_vk_frame_size(const mivo_vk *v, int *w, int *h) {
    // Either pointer may be null, and without a back end the sizes read 0.
    if (w) *w = v ? v->gpu.f.w : 0;
    if (h) *h = v ? v->gpu.f.h : 0;
}
mivo_gpu *mivo_vk_base(void *self) { return self ? &vk_of(self)->gpu : nullptr; }
bool mivo_vk_lost(const void *self) { return self && vk_of(self)->lost; }

bool mivo_vk_cpu_device(const void *self) { return self && vk_of(self)->cpu_device; }

void mivo_vk_fake_loss(void *self) {
    mivo_vk *v = vk_of(self);
    // Nothing happens at once: the next vk_wait that is reached takes the flag and reports a lost
    // device.
    if (v) v->fake_loss = true;
}

void mivo_vk_take_stats(void *self, u32 *draws, u32 *vertices) {
    mivo_vk *v = vk_of(self);
    // Reading also resets: the counts are those since the previous call, and both return to 0 even
    // if only one was asked for.
    if (draws) *draws = v ? v->stat_draws : 0;
    if (vertices) *vertices = v ? v->stat_vertices : 0;
    if (v) v->stat_draws = v->stat_vertices = 0;
}

void mivo_vk_memory_report(const void *self) {
    const mivo_vk *v = vk_of(self);
    if (!v) return;
    // Prints one line, or nothing for a size of 0, so unused resources do not appear. Images also
    // show their dimensions; buffers pass null for `im`.
    auto line = [](const char *kind, u64 bytes, const vk_image *im) {
        if (!bytes) return;
        if (im)
            mivo_log_at(MIVO_LOG_INFO, "vulkan memory: %-22s %8.2f MB  %d x %d%s\n", kind, (double)bytes / 1048576.0,
                        im->w, im->h, im->lazy ? "  (lazily allocated: committed by the GPU as it needs)" : "");
        else mivo_log_at(MIVO_LOG_INFO, "vulkan memory: %-22s %8.2f MB\n", kind, (double)bytes / 1048576.0);
    };
    u64 own = 0;
    int own_n = 0;
    // Texture numbers start at 1, so the loop includes tex_cap itself.
    for (u32 i = 1; i <= v->gpu.tex_cap; i++) {
        // The cast holds because mivo_vk_create set tex_size to sizeof(vk_tex), so the table's
        // entries have that type.
        const vk_tex &t = *reinterpret_cast<const vk_tex *>(mivo_gpu_tex_of(&v->gpu, i));
        u64 b = t.index.bytes + t.pal.bytes + t.direct.bytes;
        own += b;
        own_n += (t.index.image ? 1 : 0) + (t.pal.image ? 1 : 0) + (t.direct.image ? 1 : 0);
    }
    line("target colour", v->color.bytes, &v->color);
    line("target depth+stencil", v->depth.bytes, &v->depth);
    line("last frame's copy", v->frame.bytes, &v->frame);
    line("window-size picture", v->out.bytes, &v->out);
    line("upright picture", v->upright.bytes, &v->upright);
    line("atlas, index planes", v->atlas_index.bytes, &v->atlas_index);
    line("atlas, palettes", v->atlas_pal.bytes, &v->atlas_pal);
    if (own) mivo_log_at(MIVO_LOG_INFO, "vulkan memory: %-22s %8.2f MB  (%d images)\n", "textures of their own",
                         (double)own / 1048576.0, own_n);
    // An estimate at four bytes a pixel: three images of 1920 x 1080 come to 24883200 bytes, shown
    // as 23.73 MB. The real memory belongs to the window system and is left out of the total.
    if (v->swapchain && v->swap_count)
        mivo_log_at(MIVO_LOG_INFO,
                    "vulkan memory: %-22s %8.2f MB  (%u images of %d x %d, the window system's; estimated)\n",
                    "swapchain", (double)v->swap_count * v->swap_iw * v->swap_ih * 4 / 1048576.0, v->swap_count,
                    v->swap_iw, v->swap_ih);
    // The buffers of both frame slots summed.
    const vk_slot &o = v->other;
    const u64 scene = v->vbuf.size + v->ibuf.size + o.vbuf.size + o.ibuf.size;
    const u64 layers = v->lvbuf.size + v->libuf.size + o.lvbuf.size + o.libuf.size;
    u64 mesh = v->obuf.size + o.obuf.size;
    for (int i = 0; i < 3; i++) mesh += v->mubo[i].size + o.mubo[i].size;
    const u64 stage = v->stage.size + o.stage.size;
    // Reading back: the target's rectangles, and the picture presented into memory with its copy.
    const u64 read = v->rbuf.size + v->read_img.bytes + v->read_buf.size;
    line("scene vertices+indices", scene, nullptr);
    line("layer vertices+indices", layers, nullptr);
    line("mesh face records", v->mbuf.size, nullptr);
    line("mesh order+uniforms", mesh, nullptr);
    line("upload staging", stage, nullptr);
    line("read-back", read, nullptr);
    // The sum repeats the lines above by hand, so a resource added to the report must be added
    // here as well. The two one-texel dummy images are not counted.
    const u64 total = v->color.bytes + v->depth.bytes + v->frame.bytes + v->out.bytes + v->upright.bytes +
                      v->atlas_index.bytes + v->atlas_pal.bytes + own + scene + layers +
                      v->mbuf.size + mesh + stage + read;
    mivo_log_at(MIVO_LOG_INFO, "vulkan memory: %-22s %8.2f MB  (without the swapchain)\n", "the engine's total",
                (double)total / 1048576.0);
}
