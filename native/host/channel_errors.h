#pragma once
// The error codes and messages both channel handlers share. Codes are upper-case texts; every
// error reply of the handlers has null details.

namespace kelvaro::channels {

inline constexpr char kInvalidArgs[] = "INVALID_ARGS";
inline constexpr char kArgumentsMustBeMap[] = "Arguments must be a map";
inline constexpr char kMissingArg[] = "MISSING_ARG";
inline constexpr char kInvalidType[] = "INVALID_TYPE";
inline constexpr char kInvalidValue[] = "INVALID_VALUE";
inline constexpr char kInvalidUserType[] = "INVALID_USER_TYPE";
inline constexpr char kInvalidUserTypeMessage[] = "User type must be 'ciudadano' or 'profesional'";

// An operation threw: never let it leave the handler, answer instead.
inline constexpr char kInternalError[] = "INTERNAL_ERROR";

inline constexpr char kProfileCitizen[] = "ciudadano";
inline constexpr char kProfileProfessional[] = "profesional";

}  // namespace kelvaro::channels
