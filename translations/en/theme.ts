<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>theme</name>
    <message>
        <source>你在这个项目里是「仅查看」权限，可以浏览但不能新增或修改%@。如需编辑，请联系项目所有者调整权限。</source>
        <translation>You have View Only access to this project: you can browse but cannot add or change %@. To edit, ask the project owner to change your access.</translation>
    </message>
    <message>
        <source>你在这个项目里是「可改状态」权限，可以修改镜头拍摄状态，但不能新增或修改%@。如需编辑，请联系项目所有者调整权限。</source>
        <translation>You have Status Only access to this project: you can change the shooting status of shots but cannot add or change %@. To edit, ask the project owner to change your access.</translation>
    </message>
    <message>
        <source>当前操作无法完成，请刷新权限后重试。</source>
        <translation>This action could not be completed. Refresh your access and try again.</translation>
    </message>
    <message>
        <source>多种状态</source>
        <translation>Mixed</translation>
    </message>
</context>
</TS>
