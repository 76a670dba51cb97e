-- update_project_member wrote a member's crew role and permission together,
-- from the caller's copy of the membership: a manager who changed a
-- member's crew role on a device that had not yet received another
-- manager's new permission for that member (or the other way round) put the
-- old permission (or role) back, and the other manager's change was lost
-- for everyone.
--
-- update_project_member takes p_fields (default null): the fields the
-- caller changed, among "role_label" and "permission". Only those are
-- written; the other keeps the backend's value, and the rights are checked
-- against the permission the member ends up with. An empty list writes
-- nothing (the call still checks the caller's rights). Without p_fields
-- both are written as before.
--
-- Phrases: "unknown member field: ..." (22023); the others unchanged.

drop function public.update_project_member(uuid, text, text);

create function public.update_project_member(
  p_membership_id uuid, p_role_label text, p_permission text, p_fields text[] default null)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_project uuid;
  v_user uuid;
  v_current text;
  v_level integer;
  v_field text;
  v_role boolean := p_fields is null or 'role_label' = any (p_fields);
  v_perm boolean := p_fields is null or 'permission' = any (p_fields);
  v_new text;
begin
  perform app_private.require_uid();
  if p_fields is not null then
    foreach v_field in array p_fields loop
      if v_field is null or v_field not in ('role_label', 'permission') then
        raise exception 'unknown member field: %', coalesce(v_field, 'null') using errcode = '22023';
      end if;
    end loop;
  end if;
  perform app_private.check_permission_text(p_permission);
  select m.project_id, m.user_id, m.permission into v_project, v_user, v_current
    from public.memberships m where m.id = p_membership_id for update;
  if not found or app_private.project_level(v_project) < 0 then
    raise exception 'membership not found' using errcode = 'P0001';
  end if;
  v_new := case when v_perm then p_permission else v_current end;
  v_level := app_private.require_member_manager(v_project, v_new);
  if v_user = (select p.owner_id from public.projects p where p.id = v_project) then
    raise exception 'cannot change the project owner' using errcode = 'P0001';
  end if;
  if v_current = 'admin' and v_level < 4 then
    raise exception 'insufficient permission' using errcode = '42501',
      detail = 'Only the project owner changes an admin.';
  end if;
  if not v_role and not v_perm then
    return;
  end if;
  update public.memberships m
     set role_label = case when v_role then app_private.role_label(p_role_label) else m.role_label end,
         permission = v_new
   where m.id = p_membership_id;
end;
$$;
select app_private.signed_in_only('public.update_project_member(uuid, text, text, text[])');
