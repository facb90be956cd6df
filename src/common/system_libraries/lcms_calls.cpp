// Written by scripts/system_library_calls.py from the installed headers: each function
// looks its real one up in the library on its first call (system_library.h).

#include "common/system_libraries/system_library.h"

#include <lcms2.h>

extern "C" {

cmsToneCurve * cmsBuildGamma(cmsContext a0, cmsFloat64Number a1) {
  static const auto real = reinterpret_cast<decltype(&cmsBuildGamma)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsBuildGamma"));
  return real(a0, a1);
}

cmsToneCurve * cmsBuildParametricToneCurve(cmsContext a0, cmsInt32Number a1, const cmsFloat64Number * a2) {
  static const auto real = reinterpret_cast<decltype(&cmsBuildParametricToneCurve)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsBuildParametricToneCurve"));
  return real(a0, a1, a2);
}

cmsBool cmsCloseProfile(cmsHPROFILE a0) {
  static const auto real = reinterpret_cast<decltype(&cmsCloseProfile)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsCloseProfile"));
  return real(a0);
}

cmsContext cmsCreateContext(void * a0, void * a1) {
  static const auto real = reinterpret_cast<decltype(&cmsCreateContext)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsCreateContext"));
  return real(a0, a1);
}

cmsHPROFILE cmsCreateGrayProfile(const cmsCIExyY * a0, const cmsToneCurve * a1) {
  static const auto real = reinterpret_cast<decltype(&cmsCreateGrayProfile)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsCreateGrayProfile"));
  return real(a0, a1);
}

cmsHPROFILE cmsCreateLab4Profile(const cmsCIExyY * a0) {
  static const auto real = reinterpret_cast<decltype(&cmsCreateLab4Profile)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsCreateLab4Profile"));
  return real(a0);
}

cmsHPROFILE cmsCreateProfilePlaceholder(cmsContext a0) {
  static const auto real = reinterpret_cast<decltype(&cmsCreateProfilePlaceholder)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsCreateProfilePlaceholder"));
  return real(a0);
}

cmsHTRANSFORM cmsCreateProofingTransformTHR(cmsContext a0, cmsHPROFILE a1, cmsUInt32Number a2, cmsHPROFILE a3, cmsUInt32Number a4, cmsHPROFILE a5, cmsUInt32Number a6, cmsUInt32Number a7, cmsUInt32Number a8) {
  static const auto real = reinterpret_cast<decltype(&cmsCreateProofingTransformTHR)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsCreateProofingTransformTHR"));
  return real(a0, a1, a2, a3, a4, a5, a6, a7, a8);
}

cmsHPROFILE cmsCreateRGBProfile(const cmsCIExyY * a0, const cmsCIExyYTRIPLE * a1, cmsToneCurve *const * a2) {
  static const auto real = reinterpret_cast<decltype(&cmsCreateRGBProfile)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsCreateRGBProfile"));
  return real(a0, a1, a2);
}

cmsHTRANSFORM cmsCreateTransform(cmsHPROFILE a0, cmsUInt32Number a1, cmsHPROFILE a2, cmsUInt32Number a3, cmsUInt32Number a4, cmsUInt32Number a5) {
  static const auto real = reinterpret_cast<decltype(&cmsCreateTransform)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsCreateTransform"));
  return real(a0, a1, a2, a3, a4, a5);
}

cmsHTRANSFORM cmsCreateTransformTHR(cmsContext a0, cmsHPROFILE a1, cmsUInt32Number a2, cmsHPROFILE a3, cmsUInt32Number a4, cmsUInt32Number a5, cmsUInt32Number a6) {
  static const auto real = reinterpret_cast<decltype(&cmsCreateTransformTHR)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsCreateTransformTHR"));
  return real(a0, a1, a2, a3, a4, a5, a6);
}

cmsHPROFILE cmsCreate_sRGBProfile() {
  static const auto real = reinterpret_cast<decltype(&cmsCreate_sRGBProfile)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsCreate_sRGBProfile"));
  return real();
}

cmsHPROFILE cmsCreate_sRGBProfileTHR(cmsContext a0) {
  static const auto real = reinterpret_cast<decltype(&cmsCreate_sRGBProfileTHR)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsCreate_sRGBProfileTHR"));
  return real(a0);
}

const cmsCIEXYZ * cmsD50_XYZ() {
  static const auto real = reinterpret_cast<decltype(&cmsD50_XYZ)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsD50_XYZ"));
  return real();
}

const cmsCIExyY * cmsD50_xyY() {
  static const auto real = reinterpret_cast<decltype(&cmsD50_xyY)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsD50_xyY"));
  return real();
}

void cmsDeleteContext(cmsContext a0) {
  static const auto real = reinterpret_cast<decltype(&cmsDeleteContext)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsDeleteContext"));
  return real(a0);
}

void cmsDeleteTransform(cmsHTRANSFORM a0) {
  static const auto real = reinterpret_cast<decltype(&cmsDeleteTransform)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsDeleteTransform"));
  return real(a0);
}

void cmsDoTransform(cmsHTRANSFORM a0, const void * a1, void * a2, cmsUInt32Number a3) {
  static const auto real = reinterpret_cast<decltype(&cmsDoTransform)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsDoTransform"));
  return real(a0, a1, a2, a3);
}

cmsFloat32Number cmsEvalToneCurveFloat(const cmsToneCurve * a0, cmsFloat32Number a1) {
  static const auto real = reinterpret_cast<decltype(&cmsEvalToneCurveFloat)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsEvalToneCurveFloat"));
  return real(a0, a1);
}

void cmsFloat2LabEncoded(cmsUInt16Number * a0, const cmsCIELab * a1) {
  static const auto real = reinterpret_cast<decltype(&cmsFloat2LabEncoded)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsFloat2LabEncoded"));
  return real(a0, a1);
}

void cmsFreeToneCurve(cmsToneCurve * a0) {
  static const auto real = reinterpret_cast<decltype(&cmsFreeToneCurve)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsFreeToneCurve"));
  return real(a0);
}

cmsColorSpaceSignature cmsGetColorSpace(cmsHPROFILE a0) {
  static const auto real = reinterpret_cast<decltype(&cmsGetColorSpace)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsGetColorSpace"));
  return real(a0);
}

void * cmsGetContextUserData(cmsContext a0) {
  static const auto real = reinterpret_cast<decltype(&cmsGetContextUserData)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsGetContextUserData"));
  return real(a0);
}

cmsProfileClassSignature cmsGetDeviceClass(cmsHPROFILE a0) {
  static const auto real = reinterpret_cast<decltype(&cmsGetDeviceClass)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsGetDeviceClass"));
  return real(a0);
}

cmsColorSpaceSignature cmsGetPCS(cmsHPROFILE a0) {
  static const auto real = reinterpret_cast<decltype(&cmsGetPCS)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsGetPCS"));
  return real(a0);
}

cmsContext cmsGetPipelineContextID(const cmsPipeline * a0) {
  static const auto real = reinterpret_cast<decltype(&cmsGetPipelineContextID)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsGetPipelineContextID"));
  return real(a0);
}

cmsUInt32Number cmsGetProfileInfo(cmsHPROFILE a0, cmsInfoType a1, const char * a2, const char * a3, wchar_t * a4, cmsUInt32Number a5) {
  static const auto real = reinterpret_cast<decltype(&cmsGetProfileInfo)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsGetProfileInfo"));
  return real(a0, a1, a2, a3, a4, a5);
}

void cmsLab2XYZ(const cmsCIEXYZ * a0, cmsCIEXYZ * a1, const cmsCIELab * a2) {
  static const auto real = reinterpret_cast<decltype(&cmsLab2XYZ)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsLab2XYZ"));
  return real(a0, a1, a2);
}

void cmsLabEncoded2Float(cmsCIELab * a0, const cmsUInt16Number * a1) {
  static const auto real = reinterpret_cast<decltype(&cmsLabEncoded2Float)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsLabEncoded2Float"));
  return real(a0, a1);
}

cmsMLU * cmsMLUalloc(cmsContext a0, cmsUInt32Number a1) {
  static const auto real = reinterpret_cast<decltype(&cmsMLUalloc)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsMLUalloc"));
  return real(a0, a1);
}

void cmsMLUfree(cmsMLU * a0) {
  static const auto real = reinterpret_cast<decltype(&cmsMLUfree)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsMLUfree"));
  return real(a0);
}

cmsBool cmsMLUsetASCII(cmsMLU * a0, const char * a1, const char * a2, const char * a3) {
  static const auto real = reinterpret_cast<decltype(&cmsMLUsetASCII)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsMLUsetASCII"));
  return real(a0, a1, a2, a3);
}

cmsHPROFILE cmsOpenProfileFromMem(const void * a0, cmsUInt32Number a1) {
  static const auto real = reinterpret_cast<decltype(&cmsOpenProfileFromMem)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsOpenProfileFromMem"));
  return real(a0, a1);
}

cmsHPROFILE cmsOpenProfileFromMemTHR(cmsContext a0, const void * a1, cmsUInt32Number a2) {
  static const auto real = reinterpret_cast<decltype(&cmsOpenProfileFromMemTHR)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsOpenProfileFromMemTHR"));
  return real(a0, a1, a2);
}

cmsPipeline * cmsPipelineAlloc(cmsContext a0, cmsUInt32Number a1, cmsUInt32Number a2) {
  static const auto real = reinterpret_cast<decltype(&cmsPipelineAlloc)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsPipelineAlloc"));
  return real(a0, a1, a2);
}

void cmsPipelineFree(cmsPipeline * a0) {
  static const auto real = reinterpret_cast<decltype(&cmsPipelineFree)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsPipelineFree"));
  return real(a0);
}

cmsStage * cmsPipelineGetPtrToFirstStage(const cmsPipeline * a0) {
  static const auto real = reinterpret_cast<decltype(&cmsPipelineGetPtrToFirstStage)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsPipelineGetPtrToFirstStage"));
  return real(a0);
}

cmsBool cmsPipelineInsertStage(cmsPipeline * a0, cmsStageLoc a1, cmsStage * a2) {
  static const auto real = reinterpret_cast<decltype(&cmsPipelineInsertStage)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsPipelineInsertStage"));
  return real(a0, a1, a2);
}

cmsUInt32Number cmsPipelineStageCount(const cmsPipeline * a0) {
  static const auto real = reinterpret_cast<decltype(&cmsPipelineStageCount)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsPipelineStageCount"));
  return real(a0);
}

cmsBool cmsPluginTHR(cmsContext a0, void * a1) {
  static const auto real = reinterpret_cast<decltype(&cmsPluginTHR)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsPluginTHR"));
  return real(a0, a1);
}

cmsBool cmsSaveProfileToMem(cmsHPROFILE a0, void * a1, cmsUInt32Number * a2) {
  static const auto real = reinterpret_cast<decltype(&cmsSaveProfileToMem)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsSaveProfileToMem"));
  return real(a0, a1, a2);
}

void cmsSetColorSpace(cmsHPROFILE a0, cmsColorSpaceSignature a1) {
  static const auto real = reinterpret_cast<decltype(&cmsSetColorSpace)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsSetColorSpace"));
  return real(a0, a1);
}

void cmsSetDeviceClass(cmsHPROFILE a0, cmsProfileClassSignature a1) {
  static const auto real = reinterpret_cast<decltype(&cmsSetDeviceClass)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsSetDeviceClass"));
  return real(a0, a1);
}

void cmsSetPCS(cmsHPROFILE a0, cmsColorSpaceSignature a1) {
  static const auto real = reinterpret_cast<decltype(&cmsSetPCS)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsSetPCS"));
  return real(a0, a1);
}

void cmsSetProfileVersion(cmsHPROFILE a0, cmsFloat64Number a1) {
  static const auto real = reinterpret_cast<decltype(&cmsSetProfileVersion)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsSetProfileVersion"));
  return real(a0, a1);
}

cmsStage * cmsStageAllocCLut16bit(cmsContext a0, cmsUInt32Number a1, cmsUInt32Number a2, cmsUInt32Number a3, const cmsUInt16Number * a4) {
  static const auto real = reinterpret_cast<decltype(&cmsStageAllocCLut16bit)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsStageAllocCLut16bit"));
  return real(a0, a1, a2, a3, a4);
}

void * cmsStageData(const cmsStage * a0) {
  static const auto real = reinterpret_cast<decltype(&cmsStageData)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsStageData"));
  return real(a0);
}

cmsUInt32Number cmsStageInputChannels(const cmsStage * a0) {
  static const auto real = reinterpret_cast<decltype(&cmsStageInputChannels)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsStageInputChannels"));
  return real(a0);
}

cmsStage * cmsStageNext(const cmsStage * a0) {
  static const auto real = reinterpret_cast<decltype(&cmsStageNext)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsStageNext"));
  return real(a0);
}

cmsUInt32Number cmsStageOutputChannels(const cmsStage * a0) {
  static const auto real = reinterpret_cast<decltype(&cmsStageOutputChannels)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsStageOutputChannels"));
  return real(a0);
}

cmsBool cmsStageSampleCLut16bit(cmsStage * a0, cmsSAMPLER16 a1, void * a2, cmsUInt32Number a3) {
  static const auto real = reinterpret_cast<decltype(&cmsStageSampleCLut16bit)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsStageSampleCLut16bit"));
  return real(a0, a1, a2, a3);
}

cmsStageSignature cmsStageType(const cmsStage * a0) {
  static const auto real = reinterpret_cast<decltype(&cmsStageType)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsStageType"));
  return real(a0);
}

cmsBool cmsWhitePointFromTemp(cmsCIExyY * a0, cmsFloat64Number a1) {
  static const auto real = reinterpret_cast<decltype(&cmsWhitePointFromTemp)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsWhitePointFromTemp"));
  return real(a0, a1);
}

cmsBool cmsWriteTag(cmsHPROFILE a0, cmsTagSignature a1, const void * a2) {
  static const auto real = reinterpret_cast<decltype(&cmsWriteTag)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsWriteTag"));
  return real(a0, a1, a2);
}

void cmsXYZ2Lab(const cmsCIEXYZ * a0, cmsCIELab * a1, const cmsCIEXYZ * a2) {
  static const auto real = reinterpret_cast<decltype(&cmsXYZ2Lab)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Lcms2, "cmsXYZ2Lab"));
  return real(a0, a1, a2);
}

}  // extern "C"
