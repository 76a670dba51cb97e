<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>beta</name>
    <message>
        <source>选择</source>
        <translation>Select</translation>
    </message>
    <message numerus="yes">
        <source>%lld 个镜头</source>
        <translation>
            <numerusform>%lld shot</numerusform>
            <numerusform>%lld shots</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@：%lld 个镜头</source>
        <translation>
            <numerusform>%@: one shot (%lld)</numerusform>
            <numerusform>%@: %lld shots</numerusform>
        </translation>
    </message>
</context>
</TS>
