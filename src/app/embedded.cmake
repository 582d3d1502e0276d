# Embedded resources: "resource name=path below src/".
set(VZ_EMBEDDED
  "icon/zintor-ok.ico=icon/zintor-ok.ico"
  "icon/zintor-bad.ico=icon/zintor-bad.ico"
)
